; ADLIB.BIN: our music driver for the AdLib card (a Yamaha OPL2 at 388h).
; It plays a tune of the AdLib format described in drivers/README.md: six
; melodic voices and the chip's rhythm section, patches from the tune.

%include "entry.inc"

OPL_ADDRESS     equ 0x388
; Status reads after an address and after a data write: the chip needs
; 3.3 µs and 23 µs to take them in, and a status read lasts about 0.6 µs.
ADDRESS_DELAY   equ 6
DATA_DELAY      equ 35
VOICES          equ 9
RHYTHM_REGISTER equ 0xBD
RHYTHM_ON       equ 0x20

; Writes AH to the chip's register AL; keeps every register.
opl_write:
  push ax
  push cx
  push dx
  mov dx, OPL_ADDRESS
  out dx, al
  mov cx, ADDRESS_DELAY
.address_wait:
  in al, dx
  loop .address_wait
  inc dx
  mov al, ah
  out dx, al
  dec dx
  mov cx, DATA_DELAY
.data_wait:
  in al, dx
  loop .data_wait
  pop dx
  pop cx
  pop ax
  ret

; Zeroes every register of the chip, turns on waveform select and goes to
; the start of the tune.
init_routine:
  mov ax, 0x0001
.clear:
  call opl_write
  inc al
  cmp al, 0xF6
  jb .clear
  mov ax, 0x2001
  call opl_write
  mov di, key_registers
  mov cx, VOICES
  xor al, al
  rep stosb
  call stream_rewind
  ret

; All voices released at once: every operator gets a release that dies
; away within about a second, then every key goes off at its own pitch (so
; the release sounds on the note) and the rhythm section off. No register
; jumps to silence, so the stop makes no click.
STOP_RELEASE    equ 0xF6            ; lowest sustain level, release rate 6
stop_routine:
  mov si, operators
  mov cx, 2 * VOICES
.operator:
  lodsb
  add al, 0x80
  mov ah, STOP_RELEASE
  call opl_write
  loop .operator
  xor bx, bx
.key:
  mov ah, [key_registers + bx]
  and ah, 0xDF
  mov [key_registers + bx], ah
  mov al, 0xB0
  add al, bl
  call opl_write
  inc bx
  cmp bx, VOICES
  jb .key
  mov ax, RHYTHM_REGISTER
  call opl_write
  ret

TICK_ROUTINE voice_event

; The AdLib events, AL = the event byte, SI on its first data byte.
voice_event:
  mov bl, al
  and bx, 0x000F                    ; BX = voice
  and al, 0xF0
  cmp al, 0x80
  je .key_off
  cmp al, 0x90
  je .key_on
  cmp al, 0xA0
  je .level
  cmp al, 0xC0
  je .patch
  cmp al, 0xD0
  je .rhythm
  cmp al, 0xE0
  je .register
  ret                               ; an unknown byte is skipped
.key_off:
  cmp bl, VOICES
  jae .skip0
  mov ah, [key_registers + bx]
  and ah, 0xDF
  mov [key_registers + bx], ah
  mov al, 0xB0
  add al, bl
  call opl_write
.skip0:
  ret
.key_on:
  lodsw                             ; AL = F-number low bits, AH = block and high bits
  cmp bl, VOICES
  jae .skip0
  mov dh, ah
  mov ah, al
  mov al, 0xA0
  add al, bl
  call opl_write
  ; Key off first, so that a note on a sounding voice strikes again.
  mov ah, dh
  mov al, 0xB0
  add al, bl
  call opl_write
  or ah, 0x20
  mov [key_registers + bx], ah
  call opl_write
  ret
.level:
  lodsb
  cmp bl, VOICES
  jae .skip0
  mov ah, al
  mov al, [operators + bx + VOICES]
  add al, 0x40
  call opl_write
  ret
.patch:
  lodsb
  cmp bl, VOICES
  jae .skip0
  ; The patch's 11 bytes lie at 4 + 11 × number in the tune.
  mov ah, 11
  mul ah
  add ax, TUNE + 4
  mov di, ax
  mov cl, [operators + bx]          ; modulator
  mov ch, [operators + bx + VOICES] ; carrier
  mov dl, 0x20
.patch_register:
  mov al, dl
  add al, cl
  mov ah, [di]
  call opl_write
  mov al, dl
  add al, ch
  mov ah, [di + 1]
  call opl_write
  add di, 2
  add dl, 0x20
  cmp dl, 0xA0
  jb .patch_register
  ; Waveforms at E0h, then feedback and connection at C0h.
  mov al, 0xE0
  add al, cl
  mov ah, [di]
  call opl_write
  mov al, 0xE0
  add al, ch
  mov ah, [di + 1]
  call opl_write
  mov al, 0xC0
  add al, bl
  mov ah, [di + 2]
  call opl_write
  ret
.rhythm:
  ; The instruments' bits must fall back to 0 before they strike again.
  lodsb
  mov dh, al
  mov ax, (RHYTHM_ON << 8) | RHYTHM_REGISTER
  call opl_write
  or ah, dh
  call opl_write
  ret
.register:
  lodsw                             ; AL = register, AH = value
  call opl_write
  ret

; The modulator operator of each voice, then its carrier.
operators:      db 0x00, 0x01, 0x02, 0x08, 0x09, 0x0A, 0x10, 0x11, 0x12
                db 0x03, 0x04, 0x05, 0x0B, 0x0C, 0x0D, 0x13, 0x14, 0x15
; The last value written to each voice's B0h register (key bit and pitch).
key_registers:  times VOICES db 0

%if ($ - $$) > IMAGE_ROOM
  %error "ADLIB.BIN is larger than the driver image's room"
%endif
