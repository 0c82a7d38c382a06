; Small programs for the CPU's own tests, one every 32 bytes.
bits 16
org 0

%macro case 1
  times (%1) * 32 - ($ - $$) db 0xF4
%endmacro

case 0              ; returns at once, AX = 1234h
  mov ax, 0x1234
  retf
case 1              ; never returns
  jmp $
case 2              ; an invalid opcode
  ud2
  retf
case 3              ; halts
  hlt
case 4              ; port I/O: OUT DX,AL; OUT DX,AX; IN AL,DX; IN AX,DX
  mov dx, 0x0300
  mov al, 0x11
  out dx, al
  mov ax, 0x3322
  out dx, ax
  in al, dx
  mov bl, al
  in ax, dx
  retf
case 5              ; far call through the pointer at DS:0000, then AX + 1
  call far [0]
  inc ax
  retf
case 6              ; touches memory beyond 1 MiB and returns
  mov ax, 0xFFFF
  mov es, ax
  mov byte [es:0x0010], 0x5A
  mov al, [es:0x0020]
  retf
case 7              ; INT 60h, then AX + 1
  int 0x60
  inc ax
  retf
case 8              ; writes over the BIOS ROM, sentinel and host stubs included
  mov ax, 0xF000
  mov es, ax
  mov di, 0xFFF0
  mov byte [es:di], 0x90
  mov word [es:0x1000], 0x9090
  retf
case 9              ; sixteen prefixes: longer than any instruction may be
  times 16 db 0xF3
  nop
  retf
case 10
