; Its first played tick divides by zero behind a segment prefix, which the
; guard does not recognise.
%define TICK_WORK call Prefixed
%include "test_driver.inc"

Prefixed:
  push es
  push cs
  pop es
  es div word [Zero]
  pop es
  ret
