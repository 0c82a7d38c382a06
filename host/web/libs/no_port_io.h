/* Port access for libx86emu on the web, where there are no real ports: it
   reaches these only when a program was given I/O privilege, which the
   virtual PC never grants, so they answer as an empty bus would. */
#ifndef INTRO_WEB_NO_PORT_IO_H
#define INTRO_WEB_NO_PORT_IO_H

static inline unsigned char inb(unsigned short port) {
  (void)port;
  return 0xFF;
}
static inline unsigned short inw(unsigned short port) {
  (void)port;
  return 0xFFFF;
}
static inline unsigned int inl(unsigned short port) {
  (void)port;
  return 0xFFFFFFFFu;
}
static inline void outb(unsigned char value, unsigned short port) {
  (void)value;
  (void)port;
}
static inline void outw(unsigned short value, unsigned short port) {
  (void)value;
  (void)port;
}
static inline void outl(unsigned int value, unsigned short port) {
  (void)value;
  (void)port;
}

#endif
