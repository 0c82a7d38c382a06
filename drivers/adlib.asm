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
; The operator registers of a patch follow each other in steps of 20h.
OPERATOR_STEP   equ OPL_LEVEL - OPL_CHARACTER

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
  mov ax, OPL_WAVEFORM_SELECT
.clear:
  call opl_write
  inc al
  cmp al, OPL_REGISTER_END
  jb .clear
  mov ax, (OPL_WAVEFORM_SELECT_ON << 8) | OPL_WAVEFORM_SELECT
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
  add al, OPL_SUSTAIN_RELEASE
  mov ah, STOP_RELEASE
  call opl_write
  loop .operator
  xor bx, bx
.key:
  mov ah, [key_registers + bx]
  and ah, ~OPL_KEY_ON_BIT & 0xFF
  mov [key_registers + bx], ah
  mov al, OPL_KEY_BLOCK
  add al, bl
  call opl_write
  inc bx
  cmp bx, VOICES
  jb .key
  mov ax, OPL_RHYTHM
  call opl_write
  ret

TICK_ROUTINE voice_event

; The AdLib events, AL = the event byte, SI on its first data byte.
voice_event:
  mov bl, al
  and bx, EVENT_VOICE_MASK          ; BX = voice
  and al, EVENT_KIND_MASK
  cmp al, ADLIB_KEY_OFF
  je .key_off
  cmp al, ADLIB_KEY_ON
  je .key_on
  cmp al, ADLIB_LEVEL
  je .level
  cmp al, ADLIB_PATCH
  je .patch
  cmp al, ADLIB_RHYTHM
  je .rhythm
  cmp al, ADLIB_REGISTER
  je .register
  ret                               ; an unknown byte is skipped
.key_off:
  cmp bl, VOICES
  jae .skip0
  mov ah, [key_registers + bx]
  and ah, ~OPL_KEY_ON_BIT & 0xFF
  mov [key_registers + bx], ah
  mov al, OPL_KEY_BLOCK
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
  mov al, OPL_FNUMBER
  add al, bl
  call opl_write
  ; Key off first, so that a note on a sounding voice strikes again.
  mov ah, dh
  mov al, OPL_KEY_BLOCK
  add al, bl
  call opl_write
  or ah, OPL_KEY_ON_BIT
  mov [key_registers + bx], ah
  call opl_write
  ret
.level:
  lodsb
  cmp bl, VOICES
  jae .skip0
  mov ah, al
  mov al, [operators + bx + VOICES]
  add al, OPL_LEVEL
  call opl_write
  ret
.patch:
  lodsb
  cmp bl, VOICES
  jae .skip0
  ; The patch's bytes lie at TUNE_HEADER_BYTES + PATCH_BYTES × number
  ; in the tune: two for each operator register from OPL_CHARACTER to
  ; OPL_SUSTAIN_RELEASE, two waveforms and the voice's feedback.
  mov ah, PATCH_BYTES
  mul ah
  add ax, TUNE + TUNE_HEADER_BYTES
  mov di, ax
  mov cl, [operators + bx]          ; modulator
  mov ch, [operators + bx + VOICES] ; carrier
  mov dl, OPL_CHARACTER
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
  add dl, OPERATOR_STEP
  cmp dl, OPL_SUSTAIN_RELEASE + OPERATOR_STEP
  jb .patch_register
  ; The waveforms, then feedback and connection.
  mov al, OPL_WAVEFORM
  add al, cl
  mov ah, [di]
  call opl_write
  mov al, OPL_WAVEFORM
  add al, ch
  mov ah, [di + 1]
  call opl_write
  mov al, OPL_FEEDBACK
  add al, bl
  mov ah, [di + 2]
  call opl_write
  ret
.rhythm:
  ; The instruments' bits must fall back to 0 before they strike again.
  lodsb
  mov dh, al
  mov ax, (OPL_RHYTHM_ON << 8) | OPL_RHYTHM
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
