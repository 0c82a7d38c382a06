; Calls one arithmetic service from driver code, through the far jumps at
; the start of the segment, with the operands the test put in DX:AX, CX:BX.
;   DriverStart: LongDivide   DriverTick: LongModulo   DriverStop: LongMultiply
bits 16
org 0x000F

%macro place 1
  times (%1) - 0x000F - ($ - $$) db 0
%endmacro

DriverPlaying: dw 0

place 0x0011
  push cs
  call 0x0000
  retf

place 0x0039
  push cs
  call 0x0005
  retf

place 0x005A
  push cs
  call 0x000A
  retf
