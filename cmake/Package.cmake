# The Debian package: cpack -G DEB in the build directory writes
# intro_VERSION_ARCH.deb. Games go to /usr/games and their data to
# /usr/share/intro, as Debian lays out games.
set(CPACK_PACKAGE_NAME intro)
set(CPACK_PACKAGE_VENDOR "The intro port developers")
set(CPACK_PACKAGE_CONTACT "${INTRO_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "opening show for DOS, ported to Linux")
set(CPACK_PACKAGE_DESCRIPTION
  "Eight 320x200 pictures fade in and out while German news headlines scroll
up over them in an outlined bitmap font, to music played on an emulated
AdLib or Roland sound card. The show runs on a small virtual PC in a window,
or headless into a GIF or an MP4 with sound. soundcfg chooses the sound card;
intro-data makes pictures, fonts, headline banks and tunes from readable
sources.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Install with CMAKE_INSTALL_PREFIX=/usr into a staging DESTDIR, so that what
# the install writes (the desktop entry's game directory) names /usr.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The Roland music needs FluidSynth, which intro loads when it first plays
# (so dpkg-shlibdeps does not see it), and a General MIDI SoundFont; MP4
# and MKV captures run ffmpeg.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libfluidsynth3, timgm6mb-soundfont | fluid-soundfont-gm")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "ffmpeg")
set(CPACK_GENERATOR DEB)
include(CPack)
