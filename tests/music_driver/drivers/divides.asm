; Every played tick divides by zero in each form the guard knows and plays on.
%define TICK_WORK call Divisions
%include "test_driver.inc"

Divisions:
  push bx
  push cx
  push dx
  push si
  xor cx, cx
  xor si, si
  mov bx, Zero
  mov dx, 0x1234
  mov ax, 7
  div cx                      ; register operand
  div word [Zero]             ; direct 16-bit address
  idiv byte [byte bx+2]       ; 8-bit displacement
  div word [word si+Zero]     ; 16-bit displacement
  ; The skipped divisions left AX and DX as they were.
  cmp ax, 7
  jne .wrong
  cmp dx, 0x1234
  je .right
.wrong:
  mov al, '!'
  out LogPort, al
.right:
  pop si
  pop dx
  pop cx
  pop bx
  ret
