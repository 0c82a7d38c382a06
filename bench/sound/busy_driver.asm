; A driver whose played tick runs about four hundred instructions: a loop
; over the tune and eight writes to the AdLib ports, as a small driver does.
bits 16

%include "driver_layout.inc"

org IMAGE

DriverPlaying: dw 0

place DRIVER_START
DriverStart:
  mov word [cs:DriverPlaying], PLAYING_VALUE
  retf

place DRIVER_TICK
DriverTick:
  jmp TickBody

place DRIVER_STOP
DriverStop:
  mov word [cs:DriverPlaying], 0
  retf

TickBody:
  push ds
  push ax
  push bx
  push cx
  push dx
  push si
  push cs
  pop ds
  cmp word [DriverPlaying], 0
  je .done
  mov si, TUNE
  xor ax, ax
  mov cx, 90
.sum:
  add al, [si]
  adc ah, 0
  inc si
  loop .sum
  mov dx, 0x388
  mov cx, 4
.write:
  mov al, cl
  out dx, al
  inc dx
  mov al, ah
  out dx, al
  dec dx
  loop .write
.done:
  pop si
  pop dx
  pop cx
  pop bx
  pop ax
  pop ds
  retf

