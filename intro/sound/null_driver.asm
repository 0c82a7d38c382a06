; The NullDriver: the entry block that fills the music driver's segment
; while no driver image is loaded. Every entry keeps the layout a loaded
; driver has, does what the contract asks of it without playing anything,
; and gives the caller back every register and flag it touched.
bits 16
org 0

TuneOffset    equ 0x110D
PlayingValue  equ 0xFFFF

; Pads up to a fixed offset; nasm refuses a negative count, so an entry
; that grows into the next one fails the build.
%macro place 1
  times (%1) - ($ - $$) db 0
%endmacro

; Far jumps to the program's arithmetic services. The program writes their
; targets when it installs this block.
LongDivideJump:    jmp 0:0
LongModuloJump:    jmp 0:0
LongMultiplyJump:  jmp 0:0

place 0x000F
DriverPlaying:     dw 0

place 0x0011
DriverStart:
  push ds
  push cs
  pop ds
  mov word [DriverTunePointer], TuneOffset
  mov [DriverTunePointer + 2], cs
  ; PUSH CS with a near call makes the far call the routine returns from.
  push cs
  call InitialiseRoutine
  mov word [DriverPlaying], PlayingValue
  pop ds
  retf

place 0x0039
DriverTick:
  pushf
  push ds
  push cs
  pop ds
  cmp word [DriverPlaying], 0
  je .idle
  push cs
  call TickRoutine
.idle:
  pop ds
  popf
  retf

place 0x005A
DriverStop:
  push ds
  push cs
  pop ds
  mov word [DriverPlaying], 0
  push cs
  call StopRoutine
  pop ds
  retf

place 0x0079
DriverStopAlternate:
  push ds
  push cs
  pop ds
  mov word [DriverPlaying], 0
  push cs
  call AlternateStopRoutine
  pop ds
  retf

place 0x0098
DriverResume:
  push ds
  push cs
  pop ds
  mov word [DriverPlaying], PlayingValue
  pop ds
  retf

; AX = the command number, handed on to the routine in AX. A number above
; 25 has no table entry and is ignored.
place 0x00B3
DriverCommand:
  pushf
  cmp ax, 25
  ja .ignore
  push ds
  push bx
  push cs
  pop ds
  mov bx, ax
  add bx, bx
  cli
  call [DriverCommandTable + bx]
  pop bx
  pop ds
  popf
  sti
  retf
.ignore:
  popf
  retf

place 0x00D2
DriverService:
  push ds
  push cs
  pop ds
  call GeneralRoutine
  pop ds
  retf

place 0x00EA
DriverServiceMasked:
  pushf
  cli
  push ds
  push cs
  pop ds
  call GeneralRoutine
  pop ds
  popf
  sti
  retf

place 0x0104
DriverCommandTable:
  times 26 dw GeneralRoutine

place 0x0138
InitialiseRoutine:     retf
TickRoutine:           retf
StopRoutine:           retf
AlternateStopRoutine:  retf
GeneralRoutine:        ret

place 0x013D
DriverTunePointer:     dw 0, 0
