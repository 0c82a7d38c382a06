; Its first played tick never returns.
%define TICK_WORK jmp $
%include "test_driver.inc"
