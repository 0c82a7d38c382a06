; ROLAND.BIN: our music driver for a Roland MPU-401 (330h data, 331h
; status and command) in UART mode, playing a General MIDI synthesizer.
; It plays a tune of the Roland format described in drivers/README.md:
; MIDI channel messages between waits, in sections.

%include "entry.inc"

MPU_DATA        equ 0x330
MPU_STATUS      equ 0x331
MPU_OUTPUT_BUSY equ 0x40            ; status bit 6 set: cannot take a byte yet
MPU_INPUT_EMPTY equ 0x80            ; status bit 7 set: no byte to read
MPU_RESET       equ 0xFF
MPU_UART_MODE   equ 0x3F
MPU_ACKNOWLEDGE equ 0xFE
MPU_PATIENCE    equ 0x4000          ; status polls before a wait gives up
CHANNELS        equ 16
; The status bytes of the two channel messages with one data byte, program
; change and channel pressure, agree with MIDI_PROGRAM in these bits.
ONE_DATA_BYTE_MASK equ 0xE0

uart_ready:     db 0                ; 1 once the card is in UART mode

; Waits until the card can take a byte; ZF set when it can.
mpu_wait_ready:
  push cx
  push dx
  mov dx, MPU_STATUS
  mov cx, MPU_PATIENCE
.poll:
  in al, dx
  test al, MPU_OUTPUT_BUSY
  jz .ready
  loop .poll
  or al, al                         ; busy bit set, so ZF clear
.ready:
  pop dx
  pop cx
  ret

; Sends the MIDI byte in AL; keeps every register.
mpu_send:
  push ax
  push dx
  mov ah, al
  call mpu_wait_ready
  mov al, ah
  mov dx, MPU_DATA
  out dx, al
  pop dx
  pop ax
  ret

; Sends the command in AL and waits for the acknowledge; CF set when it came.
mpu_command:
  push ax
  push cx
  push dx
  mov ah, al
  call mpu_wait_ready
  mov al, ah
  mov dx, MPU_STATUS
  out dx, al
  mov cx, MPU_PATIENCE
.poll:
  in al, dx
  test al, MPU_INPUT_EMPTY
  jnz .again
  dec dx
  in al, dx
  inc dx
  cmp al, MPU_ACKNOWLEDGE
  je .acknowledged
.again:
  loop .poll
  clc
  jmp .out
.acknowledged:
  stc
.out:
  pop dx
  pop cx
  pop ax
  ret

; Sends CX bytes from DS:SI.
mpu_send_block:
  lodsb
  call mpu_send
  loop mpu_send_block
  ret

; Sends controller AH with value DL on every channel.
all_channels:
  xor bx, bx
.channel:
  mov al, MIDI_CONTROLLER
  or al, bl
  call mpu_send
  mov al, ah
  call mpu_send
  mov al, dl
  call mpu_send
  inc bx
  cmp bx, CHANNELS
  jb .channel
  ret

; Resets the card (twice when it was in UART mode and stayed silent),
; enters UART mode, sends the General MIDI reset and sets up every channel.
init_routine:
  mov byte [uart_ready], 0
  mov al, MPU_RESET
  call mpu_command
  jc .reset_done
  mov al, MPU_RESET
  call mpu_command
.reset_done:
  mov al, MPU_UART_MODE
  call mpu_command
  mov byte [uart_ready], 1
  mov si, gm_reset
  mov cx, gm_reset_end - gm_reset
  call mpu_send_block
  ; Every controller to its default, then volume, expression and pan.
  mov ah, 121
  mov dl, 0
  call all_channels
  mov ah, 7
  mov dl, 100
  call all_channels
  mov ah, 11
  mov dl, 127
  call all_channels
  mov ah, 10
  mov dl, 64
  call all_channels
  call stream_rewind
  ret

; Sustain off and all notes off on every channel, once the card has been
; set up (before that nothing is sounding): every note ends with its own
; release, as a player's key lifted would end it, without a click.
stop_routine:
  cmp byte [uart_ready], 0
  je .silent
  mov ah, 64
  mov dl, 0
  call all_channels
  mov ah, 123
  call all_channels
.silent:
  ret

TICK_ROUTINE midi_event

; A channel message (MIDI_NOTE_OFF up to MIDI_EXCLUSIVE) goes out whole:
; program change and channel pressure (C0h..DFh) carry one data byte, the
; others two. ROLAND_RAW n, then n bytes: sent as they stand.
midi_event:
  cmp al, ROLAND_RAW
  je .raw
  cmp al, MIDI_EXCLUSIVE
  jae .skip
  call mpu_send
  mov ah, al
  and ah, ONE_DATA_BYTE_MASK
  cmp ah, MIDI_PROGRAM
  je .one
  lodsb
  call mpu_send
.one:
  lodsb
  call mpu_send
.skip:
  ret
.raw:
  lodsb
  xor ah, ah
  mov cx, ax
  jcxz .skip
  call mpu_send_block
  ret

gm_reset:       db MIDI_EXCLUSIVE, 0x7E, 0x7F, 0x09, 0x01, MIDI_EXCLUSIVE_END
gm_reset_end:

%if ($ - $$) > IMAGE_ROOM
  %error "ROLAND.BIN is larger than the driver image's room"
%endif
