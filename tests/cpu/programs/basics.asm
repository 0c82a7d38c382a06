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
case 6              ; writes beyond 1 MiB
  mov ax, 0xFFFF
  mov es, ax
  mov byte [es:0x0010], 0x5A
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
case 10             ; writes the timer vector
  xor ax, ax
  mov es, ax
  mov word [es:0x0020], 0x1234
  retf
case 11             ; writes the BIOS data word with the CRTC base
  mov ax, 0x0040
  mov es, ax
  mov word [es:0x0063], 0x03B4
  retf
case 12             ; writes text memory
  mov ax, 0xB800
  mov es, ax
  mov byte [es:0x0000], 0x41
  retf
case 13             ; a 32-bit store at 2 MiB
  xor ax, ax
  mov es, ax
  mov edi, 0x00200000
  a32 stosd
  retf
case 14             ; the byte just behind the driver segment
  mov ax, 0x1100
  mov es, ax
  mov byte [es:0x56F0], 0x41
  retf
case 15             ; a word across the end of the stack
  mov ax, 0x1000
  mov es, ax
  mov word [es:0x01FF], 0x4141
  retf
case 16             ; the far ends of the writable areas, AL = 5Ah
  mov bx, 0x1100
  mov es, bx
  mov [es:0x56EF], al
  mov bh, 0x10
  mov es, bx
  mov [es:0x0000], al
  mov bh, 0xA0
  mov es, bx
  mov [es:0xFFFF], al
  retf
case 17             ; REP STOSB of CX bytes at 1100:2000, AL = 5Ah
  mov bx, 0x1100
  mov es, bx
  mov di, 0x2000
  cld
  rep stosb
  retf
case 18             ; a32 REP STOSD of 2^30 dwords at 2 MiB
  xor ax, ax
  mov es, ax
  mov edi, 0x00200000
  mov ecx, 0x40000000
  a32 rep stosd
  retf
case 19             ; writes port 300h for ever
  mov dx, 0x0300
.again:
  out dx, al
  jmp .again
case 20             ; REPNE SCASB for AL over CX bytes at 1100:2000
  mov bx, 0x1100
  mov es, bx
  mov di, 0x2000
  cld
  repne scasb
  retf
case 21             ; reads beyond 1 MiB into AL
  mov ax, 0xFFFF
  mov es, ax
  mov al, [es:0x0020]
  retf
case 22             ; five plain instructions: six with the RETF
  times 5 nop
  retf
case 23             ; two writes to port 300h: twelve with the MOV and the RETF
  mov dx, 0x0300
  out dx, al
  out dx, al
  retf
; String port I/O with the registers as the test sets them (DX the port).
case 24
  rep outsb
  retf
case 25
  es rep outsb
  retf
case 26
  cs rep outsb
  retf
case 27
  rep outsw
  retf
case 28
  o32 rep outsd
  retf
case 29
  a32 rep outsb
  retf
case 30
  outsb
  retf
case 31
  repne outsb
  retf
case 32
  rep insb
  retf
case 33
  rep insw
  retf
case 34
  a32 insb
  retf
case 35             ; sets the time stamp counter (MSR 10h) to 0, for ever
  xor eax, eax
  xor edx, edx
  mov ecx, 0x10
.reset:
  wrmsr
  jmp .reset
case 36             ; reads MSR 10h
  mov ecx, 0x10
  rdmsr
  retf
case 37
