; Faulting divisions, one case every 32 bytes, each followed by RETF and
; HLT padding. Displacement bytes are F4h (HLT) where the form has them, so
; a skip that is too short or too long halts instead of returning.
bits 16
org 0

%macro case 1
  times (%1) * 32 - ($ - $$) db 0xF4
%endmacro

case 0              ; register operand, 16-bit: DIV CX with CX = 0
  div cx
  retf
case 1              ; register operand, 8-bit: IDIV BL with BL = 0
  idiv bl
  retf
case 2              ; direct 16-bit address: DIV WORD [F4F4h], a zero word
  div word [0xF4F4]
  retf
case 3              ; 8-bit displacement: DIV BYTE [BX+SI-0Ch]
  div byte [bx+si-0x0C]
  retf
case 4              ; 16-bit displacement: IDIV WORD [BX+F4F4h]
  idiv word [bx+0xF4F4]
  retf
case 5              ; quotient overflow: DIV CL with AX = FFFFh, CL = 1
  div cl
  retf
case 6              ; a prefix hides the division from the guard
  es div word [0xF4F4]
  retf
case 7              ; 8-bit displacement with [BP+disp8]: mod 1, r/m 6
  div word [bp-0x0C]
  retf
case 8              ; mod 0, r/m 7: DIV WORD [BX]
  div word [bx]
  retf
case 9              ; IDIV CX with DX:AX = 80000000h: overflows for every divisor
  idiv cx
  retf
case 10             ; the same twice in a row
  idiv cx
  idiv cx
  retf
case 11             ; 32-bit IDIV ECX with EDX:EAX = 2^63: a prefixed division
  idiv ecx
  retf
case 12             ; AAM 0 raises a divide error the guard does not know
  aam 0
  retf
case 13             ; twenty IDIV CX of 80000000h in a row (two slots)
  times 20 idiv cx
  retf
case 15
