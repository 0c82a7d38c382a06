; A driver that spends exactly what its tune asks of each entry, counted by
; the budget's rules: the tune holds three records of three words, for
; DriverStart, DriverTick and DriverStop, each R, r, q: the entry spends
; 17 + R * (r + 3) + q, with r >= 1 and q >= 1 (a q of 0 costs as 1).
bits 16

%include "driver_layout.inc"

org IMAGE

DriverPlaying: dw 0

place DRIVER_START
DriverStart:
  push bx                       ; 1
  mov bx, TUNE                  ; 1
  jmp Spend                     ; 1

place DRIVER_TICK
DriverTick:
  push bx
  mov bx, TUNE + 6
  jmp Spend

place DRIVER_STOP
DriverStop:
  push bx
  mov bx, TUNE + 12
  jmp Spend

Spend:
  push ax                       ; 1
  push cx                       ; 1
  push si                       ; 1
  push bp                       ; 1
  mov bp, [cs:bx]               ; 1: R
  test bp, bp                   ; 1
  jz .last                      ; 1
.round:
  mov cx, [cs:bx + 2]           ; 1: r
  rep lodsb                     ; r
  dec bp                        ; 1
  jnz .round                    ; 1
.last:
  mov cx, [cs:bx + 4]           ; 1: q
  rep lodsb                     ; q
  pop bp                        ; 1
  pop si                        ; 1
  pop cx                        ; 1
  pop ax                        ; 1
  pop bx                        ; 1
  retf                          ; 1
