; Calls one arithmetic service from driver code, through the far jumps at
; the start of the segment, with the operands the test put in DX:AX, CX:BX.
;   DriverStart: LongDivide   DriverTick: LongModulo   DriverStop: LongMultiply
bits 16

%include "driver_layout.inc"

org IMAGE

DriverPlaying: dw 0

place DRIVER_START
  push cs
  call LONG_DIVIDE_JUMP
  retf

place DRIVER_TICK
  push cs
  call LONG_MODULO_JUMP
  retf

place DRIVER_STOP
  push cs
  call LONG_MULTIPLY_JUMP
  retf
