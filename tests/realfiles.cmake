# The differential test over real XML files, against pugixml: built only
# when pugixml is found; it skips itself when none of the data packages
# (docbook-xsl, iso-codes, shared-mime-info, xkb-data) is installed.
find_package(PkgConfig QUIET)
if(PKG_CONFIG_FOUND)
  pkg_check_modules(VOXTEST_PUGIXML QUIET IMPORTED_TARGET pugixml)
endif()
if(VOXTEST_PUGIXML_FOUND)
  set(voxtest_pugixml PkgConfig::VOXTEST_PUGIXML)
else()
  find_package(pugixml CONFIG QUIET)
  if(TARGET pugixml::pugixml)
    set(voxtest_pugixml pugixml::pugixml)
  endif()
endif()
if(voxtest_pugixml)
  voxprt_unit_test(real_files_differential_test SOURCES RealFilesDifferentialTest.cpp)
  target_link_libraries(real_files_differential_test PRIVATE ${voxtest_pugixml})
endif()
