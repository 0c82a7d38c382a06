#include "shared/standard_descriptors/standard_descriptors.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace standard_descriptors {

bool OpenWhereClosed() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // Without close-on-exec: what the program starts inherits it as well.
    int opened;
    do {
      opened = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    } while (opened < 0 && errno == EINTR);
    if (opened < 0) return false;
    // The lowest free number is `fd` itself, since those below it are open.
    if (opened != fd) {
      bool moved = dup2(opened, fd) == fd;
      close(opened);
      if (!moved) return false;
    }
  }
  return true;
}

}  // namespace standard_descriptors
