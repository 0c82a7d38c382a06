// Renders one of our drivers playing its tune for N ticks into a WAV file,
// for listening to the drivers without the show:
//   render_driver DRIVER.BIN TUNE.DAT TICKS OUT.wav
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/capture/wav_writer.h"
#include "tools/driver_rig/driver_rig.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: render_driver DRIVER.BIN TUNE.DAT TICKS OUT.wav\n");
    return 2;
  }
  pc::SoundSettings settings;
  // INTRO_OPL=mame picks the lighter OPL emulator, as in intro.
  const char* opl = std::getenv("INTRO_OPL");
  if (opl && std::strcmp(opl, "mame") == 0) settings.opl = pc::OplEmulator::kMame;
  driver_rig::DriverRig rig(settings);
  host::WavWriter wav;
  std::string error;
  if (!wav.Open(argv[4], host::CaptureSettings{rig.sound.rate()}, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  rig.sound.AddSink(wav);
  rig.Load(driver_rig::ReadFile(argv[1]), driver_rig::ReadFile(argv[2]));
  rig.Call(driver_rig::kStopEntry);
  rig.Call(driver_rig::kStartEntry);
  long ticks = std::atol(argv[3]);
  for (long i = 0; i < ticks; ++i) {
    pc::CpuResult result = rig.Tick();
    if (result != pc::CpuResult::kReturned) {
      std::fprintf(stderr, "tick %ld: the driver %s\n", i, pc::Describe(result));
      return 1;
    }
  }
  rig.Call(driver_rig::kStopEntry);
  rig.host.WaitForInterrupt(rig.pc);
  if (!wav.Close(error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  return 0;
}
