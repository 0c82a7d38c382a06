; Its first played tick executes an invalid opcode.
%define TICK_WORK ud2
%include "test_driver.inc"
