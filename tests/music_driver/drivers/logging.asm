%include "test_driver.inc"
