# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian package: `make package` runs `cpack -G DEB` in the release build.
set(CPACK_PACKAGE_NAME zelmoraa)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Zelmora developers")
set(CPACK_PACKAGE_CONTACT "Zelmora developers <zelmora@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "reference handbook of vitamins with a Russian interface")
# Debian wants the long description in lines of at most 80 characters; CPack
# keeps these line breaks.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
    "Zelmora shows, for each vitamin and mineral, its effect on the body, the"
    "daily norm, the foods that contain it, the signs of its deficiency and the"
    "factors that lower its level, and which vitamins a food contains. Users can"
    "add vitamins of their own; each user keeps a copy of the handbook under"
    "~/.local/share/zelmoraa.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Zelmora developers <zelmora@example.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The Qt 6 libraries come from dpkg-shlibdeps; the fonts and Qt's Russian
# texts are not linked, so they are named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-liberation, qt6-translations-l10n")

include(CPack)
