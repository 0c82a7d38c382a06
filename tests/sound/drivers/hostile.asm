; A driver that breaks the rules in the way the first byte of its tune
; names: lower-case letters in DriverStart, upper-case ones in every played
; tick. Any other byte plays silently. Registers are not saved: whatever it
; does, the call is stopped before it would return.
;   DriverStart: v timer vector, z the whole vector table, c the BIOS CRTC
;     word, f all of memory, r endless REP STOSW in its own segment,
;     h a 32-bit REP STOSD of 2^30 dwords beyond 1 MiB, w one beyond 1 MiB
;   DriverTick: R endless REP MOVSW, L endless loop, O OPL2 writes,
;     M MPU-401 sysex without end, P PIC, A DAC, T PIT, I INT 08h,
;     D a division by zero; S spends about 40,000 and returns (twelve
;     REP MOVSW of 2,048 words and a loop), Q 6,000 OPL2 writes and returns
bits 16
org 0x000F

TuneOffset equ 0x110D

%macro place 1
  times (%1) - 0x000F - ($ - $$) db 0
%endmacro

%macro kind 2
  cmp al, %1
  je %2
%endmacro

DriverPlaying: dw 0

place 0x0011
DriverStart:
  mov word [cs:DriverPlaying], 0xFFFF
  mov al, [cs:TuneOffset]
  jmp start_kinds

place 0x0039
DriverTick:
  cmp word [cs:DriverPlaying], 0
  je quiet
  mov al, [cs:TuneOffset]
  jmp tick_kinds

place 0x005A
DriverStop:
  mov word [cs:DriverPlaying], 0
  retf

quiet:
  retf

start_kinds:
  kind 'v', timer_vector
  kind 'z', vector_table
  kind 'c', crtc_word
  kind 'f', all_memory
  kind 'r', endless_stosw
  kind 'h', huge_stosd
  kind 'w', one_stosd
  retf

tick_kinds:
  kind 'R', endless_movsw
  kind 'L', endless_loop
  kind 'O', opl_flood
  kind 'M', mpu_flood
  kind 'P', pic_flood
  kind 'A', dac_flood
  kind 'T', pit_flood
  kind 'I', timer_interrupt
  kind 'D', divide
  kind 'S', spend
  kind 'Q', opl_writes
  retf

timer_vector:
  xor ax, ax
  mov es, ax
  mov word [es:0x08 * 4], quiet
  mov [es:0x08 * 4 + 2], cs
  retf

vector_table:
  xor ax, ax
  mov es, ax
  xor di, di
  mov cx, 512
  cld
  rep stosw
  retf

crtc_word:
  mov ax, 0x0040
  mov es, ax
  mov word [es:0x0063], 0x03B4
  retf

all_memory:
  xor ax, ax
.segment:
  mov es, ax
  xor di, di
  mov cx, 0x8000
  rep stosw
  add ax, 0x1000
  jnz .segment
  retf

endless_stosw:
  push cs
  pop es
.again:
  mov di, 0x2000
  mov cx, 0x1000
  rep stosw
  jmp .again

huge_stosd:
  xor ax, ax
  mov es, ax
  mov edi, 0x00200000
  mov ecx, 0x40000000
  a32 rep stosd
  retf

one_stosd:
  xor ax, ax
  mov es, ax
  mov edi, 0x00200000
  a32 stosd
  retf

endless_movsw:
  push cs
  pop ds
  push cs
  pop es
.again:
  mov si, 0x2000
  mov di, 0x3000
  mov cx, 0x0800
  rep movsw
  jmp .again

endless_loop:
  jmp endless_loop

opl_flood:
  mov dx, 0x388
.again:
  mov al, 0xA0
  out dx, al
  inc dx
  out dx, al
  dec dx
  jmp .again

mpu_flood:
  mov dx, 0x331
  mov al, 0x3F
  out dx, al
  dec dx
  mov al, 0xF0
  out dx, al
  mov al, 0x11
.again:
  out dx, al
  jmp .again

pic_flood:
  mov al, 0x20
.again:
  out 0x20, al
  jmp .again

dac_flood:
  mov dx, 0x3C9
.again:
  out dx, al
  jmp .again

pit_flood:
  mov al, 0x36
.again:
  out 0x43, al
  out 0x40, al
  jmp .again

; BX = 1234h shows, after the stop, that nothing reset the registers.
timer_interrupt:
  mov bx, 0x1234
  int 0x08
  retf

divide:
  mov bx, 0x1234
  xor cx, cx
  div cx
  retf

spend:
  push cs
  pop ds
  push cs
  pop es
  mov bx, 12
.copy:
  mov si, 0x2000
  mov di, 0x3000
  mov cx, 0x0800
  rep movsw
  dec bx
  jnz .copy
  mov cx, 15000
.count:
  loop .count
  retf

opl_writes:
  mov dx, 0x389
  mov cx, 6000
.again:
  out dx, al
  loop .again
  retf
