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
; Instructions whose bytes run across the end of the segment A000h (its
; last bytes at A000:FFFF, the rest at A000:0000, where the show's first
; picture covers them again), in DriverStart:
;   a AAM 0 (behind a segment prefix), e a 32-bit IDIV of 2^63, p seventy REP prefixes,
;   l REP LODSB of FFFFh bytes 62 times (more than the budget in all),
;   o an a32 REP OUTSB of 2^23 bytes to the log port,
;   d a 16-bit IDIV of 80000000h, which the guard skips: it plays on
; m resets the CPU library's instruction count (its MSR 10h) for ever.
; And drivers that play on: n REP OUTSB of "abc" from DS:SI to the log
; port with ES = 0; x a sweep over every port (OUT 20h, then IN) in
; DriverStart; V 100 reads of the input status port in every tick,
; U writes to the DAC and the PIC's end of interrupt in every tick.
; The floods of the synthesizer fill each tick to nearly its budget and
; return: G 1,900 General MIDI resets, X 1,000 GS resets, Y 600 of each in
; turn (after the UART mode command in DriverStart).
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
  kind 'a', end_aam
  kind 'e', end_idiv32
  kind 'p', end_prefixes
  kind 'l', end_rep_lods
  kind 'o', end_rep_outs
  kind 'd', end_idiv16
  kind 'n', outs_from_ds
  kind 'x', port_sweep
  kind 'm', msr_reset
  kind 'G', uart_mode
  kind 'X', uart_mode
  kind 'Y', uart_mode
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
  kind 'V', status_reads
  kind 'U', dac_and_pic
  kind 'G', gm_resets
  kind 'X', gs_resets
  kind 'Y', gm_gs_resets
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

; Copies the CX bytes at CS:SI to video memory, BX of them at the end of
; the segment and the rest from its start, and points Target at the first.
place_across_end:
  push cs
  pop ds
  mov ax, 0xA000
  mov es, ax
  xor di, di
  sub di, bx
  mov [cs:Target], di
  mov [cs:Target + 2], ax
  cld
  rep movsb
  ret

%macro across_end 2             ; fragment, its bytes before the end
  mov si, %1
  mov cx, %1.end - %1
  mov bx, %2
  call place_across_end
%endmacro

Target: dd 0

frag_aam: db 0x26, 0xD4, 0x00, 0xCB  ; ES: AAM 0, RETF
.end:
frag_idiv16: db 0xF7, 0xF9, 0xCB      ; IDIV CX, RETF
.end:
frag_idiv32: db 0x66, 0xF7, 0xF9, 0xCB
.end:
frag_prefixes: times 70 db 0xF3
  db 0x90, 0xCB
.end:
frag_rep_lods: db 0xF3, 0xAC, 0xCB
.end:
frag_rep_outs: db 0x67, 0xF3, 0x6E, 0xCB
.end:

end_aam:
  across_end frag_aam, 1
  call far [cs:Target]
  retf

end_idiv16:
  across_end frag_idiv16, 1
  xor ax, ax
  mov dx, 0x8000
  mov cx, 0xFFFF
  call far [cs:Target]
  retf

end_idiv32:
  across_end frag_idiv32, 2
  xor eax, eax
  mov edx, 0x80000000
  mov ecx, 0xFFFFFFFF
  call far [cs:Target]
  retf

end_prefixes:
  across_end frag_prefixes, 8
  call far [cs:Target]
  retf

end_rep_lods:
  across_end frag_rep_lods, 1
  mov bp, 62
.again:
  mov cx, 0xFFFF
  xor si, si
  call far [cs:Target]
  dec bp
  jnz .again
  retf

end_rep_outs:
  across_end frag_rep_outs, 2
  push cs
  pop ds
  xor esi, esi
  mov ecx, 0x00800000
  mov dx, 0xE0
  call far [cs:Target]
  retf

outs_from_ds:
  push cs
  pop ds
  xor ax, ax
  mov es, ax
  mov si, abc
  mov cx, 3
  mov dx, 0xE0
  cld
  rep outsb
  retf

abc: db 'abc'

port_sweep:
  xor dx, dx
.again:
  mov al, 0x20
  out dx, al
  in al, dx
  inc dx
  jnz .again
  retf

status_reads:
  mov dx, 0x3DA
  mov cx, 100
.again:
  in al, dx
  loop .again
  retf

dac_and_pic:
  mov dx, 0x3C8
  xor al, al
  out dx, al
  inc dx
  mov al, 0x3F
  out dx, al
  out dx, al
  out dx, al
  in al, dx
  mov al, 0x20
  out 0x20, al
  retf

; The floods' messages, a hundred times over, for one REP OUTSB each.
FloodBuffer equ 0x2000
FloodCopies equ 100

; The UART mode command, and the flood's buffer filled.
uart_mode:
  mov dx, 0x331
  mov al, 0x3F
  out dx, al
  push cs
  pop ds
  push cs
  pop es
  mov si, gm_reset
  mov bx, gm_reset.end - gm_reset
  cmp byte [cs:TuneOffset], 'G'
  je .fill
  mov bx, gs_reset.end - gm_reset
  cmp byte [cs:TuneOffset], 'Y'
  je .fill
  mov si, gs_reset
  mov bx, gs_reset.end - gs_reset
.fill:
  mov di, FloodBuffer
  mov bp, FloodCopies
  cld
.copy:
  push si
  mov cx, bx
  rep movsb
  pop si
  dec bp
  jnz .copy
  retf

; Sends the flood's buffer to the MPU-401's data port, again and again.
; ES is DS, so that OUTS reads the same bytes whichever it takes.
gm_resets:
gs_resets:
gm_gs_resets:
  push cs
  pop ds
  push cs
  pop es
  mov dx, 0x330
  mov bx, (gm_reset.end - gm_reset) * FloodCopies
  mov bp, 19
  cmp al, 'G'
  je .again
  mov bx, (gs_reset.end - gm_reset) * FloodCopies
  mov bp, 6
  cmp al, 'Y'
  je .again
  mov bx, (gs_reset.end - gs_reset) * FloodCopies
  mov bp, 10
.again:
  mov si, FloodBuffer
  mov cx, bx
  cld
  rep outsb
  dec bp
  jnz .again
  retf

gm_reset: db 0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7
.end:
gs_reset: db 0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7
.end:

msr_reset:
  xor eax, eax
  xor edx, edx
  mov ecx, 0x10
.again:
  wrmsr
  jmp .again
