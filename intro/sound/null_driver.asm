; The NullDriver: the entry block that fills the music driver's segment
; while no driver image is loaded. Every entry keeps the layout a loaded
; driver has, does what the contract asks of it without playing anything,
; and gives the caller back every register and flag it touched.
bits 16
org 0

%include "driver_layout.inc"

; Pads up to a fixed offset; nasm refuses a negative count, so an entry
; that grows into the next one fails the build.
%macro pad_to 1
  times (%1) - ($ - $$) db 0
%endmacro

; Far jumps to the program's arithmetic services. The program writes their
; targets when it installs this block.
pad_to LONG_DIVIDE_JUMP
LongDivideJump:    jmp 0:0
pad_to LONG_MODULO_JUMP
LongModuloJump:    jmp 0:0
pad_to LONG_MULTIPLY_JUMP
LongMultiplyJump:  jmp 0:0

pad_to DRIVER_PLAYING
DriverPlaying:     dw 0

pad_to DRIVER_START
DriverStart:
  push ds
  push cs
  pop ds
  mov word [DriverTunePointer], TUNE
  mov [DriverTunePointer + 2], cs
  ; PUSH CS with a near call makes the far call the routine returns from.
  push cs
  call InitialiseRoutine
  mov word [DriverPlaying], PLAYING_VALUE
  pop ds
  retf

pad_to DRIVER_TICK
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

pad_to DRIVER_STOP
DriverStop:
  push ds
  push cs
  pop ds
  mov word [DriverPlaying], 0
  push cs
  call StopRoutine
  pop ds
  retf

pad_to DRIVER_STOP_ALTERNATE
DriverStopAlternate:
  push ds
  push cs
  pop ds
  mov word [DriverPlaying], 0
  push cs
  call AlternateStopRoutine
  pop ds
  retf

pad_to DRIVER_RESUME
DriverResume:
  push ds
  push cs
  pop ds
  mov word [DriverPlaying], PLAYING_VALUE
  pop ds
  retf

; AX = the command number, handed on to the routine in AX. A number past
; the table has no entry and is ignored.
pad_to DRIVER_COMMAND
DriverCommand:
  pushf
  cmp ax, DRIVER_COMMANDS - 1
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

pad_to DRIVER_SERVICE
DriverService:
  push ds
  push cs
  pop ds
  call GeneralRoutine
  pop ds
  retf

pad_to DRIVER_SERVICE_MASKED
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

pad_to DRIVER_COMMAND_TABLE
DriverCommandTable:
  times DRIVER_COMMANDS dw GeneralRoutine

pad_to INITIALISE_ROUTINE_OFFSET
InitialiseRoutine:     retf
pad_to TICK_ROUTINE_OFFSET
TickRoutine:           retf
pad_to STOP_ROUTINE_OFFSET
StopRoutine:           retf
pad_to ALTERNATE_STOP_ROUTINE_OFFSET
AlternateStopRoutine:  retf
pad_to GENERAL_ROUTINE_OFFSET
GeneralRoutine:        ret

pad_to DRIVER_TUNE_POINTER
DriverTunePointer:     dw 0, 0
