; An AdLib detection routine as games run it: reset both timers, read the
; status, start timer 1 at FFh (one 80 µs step), wait about 100 µs, read
; the status again, reset. Returns AL = first status, AH = second.
cpu 8086
bits 16
org 0

  mov dx, 0x388
  mov bx, 0x6004                    ; mask both timers
  call write
  mov bx, 0x8004                    ; reset the flags
  call write
  in al, dx
  push ax
  mov bx, 0xFF02                    ; timer 1 preset
  call write
  mov bx, 0x2104                    ; start timer 1, mask timer 2
  call write
  mov cx, 40
.wait:
  in al, dx
  loop .wait
  in al, dx
  pop cx
  mov ah, al
  mov al, cl
  push ax
  mov bx, 0x6004
  call write
  mov bx, 0x8004
  call write
  pop ax
  retf

; Register BL := BH, with the usual status-read delays.
write:
  mov al, bl
  out dx, al
  in al, dx
  in al, dx
  in al, dx
  in al, dx
  in al, dx
  in al, dx
  inc dx
  mov al, bh
  out dx, al
  dec dx
  mov cx, 35
.delay:
  in al, dx
  loop .delay
  ret
