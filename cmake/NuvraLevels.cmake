# The dependency direction of src/: every area (a folder under src/, named by its path there) sits
# on one level, and a file may include headers of areas on lower levels only. Two areas of one
# level may include each other only where NUVRA_SAME_LEVEL lists the pair. The check
# (cmake/NuvraLevelsCheck.cmake, the CTest test `levels_check`) reads every #include "area/..."
# under src/ against this table; a file in an area the table does not name fails it too, so a
# new area is placed here when it is made. A folder's area is its longest listed path, so
# "video/splat" is its own area and "video/internal" belongs to "video".
#
# Data only: nothing here changes the build.

# Levels, lowest first.
set(NUVRA_LEVELS core services platform media ui_shell app main)

set(NUVRA_LEVEL_core
  core core/url)

# Start-up services that everything above may use.
set(NUVRA_LEVEL_services
  logging appdata i18n settings
  depth/catalogue)  # model rows the settings store checks ids against; data only

# Stand-ins for the Windows platform interfaces.
set(NUVRA_LEVEL_platform
  platform/crash platform/machine_install platform/single_instance platform/sysinfo
  platform/url_protocol platform/window)

# Media, GPU and renderer areas. The queue gate is the render loop's, but every part that submits
# GPU work receives it, so it sits here, just above gpu. Launch turns start-up requests into
# media locators and sits with the media areas it reads.
set(NUVRA_LEVEL_media
  gpu color fan fonts app/render_loop/queue_gate
  ffmpeg_util video video/pipeline video/splat
  depth detection
  audio audio/bridge audio/endpoint audio/endpoint/pulse audio/output audio/passthrough audio/tempo
  audio/decoder audio/player subtitle subtitle/ttml
  input input/language playlist media_title editor
  input/archive input/resilient_file input/protected_units input/udf input/xmp input/persist
  input/isobmff input/photo_meta input/ebml input/matroska_chapters input/sidecar_scan
  input/pad input/original_store input/image input/lytro input/splat_probe input/splat_source
  input/dicom input/volume
  native/display native/openxr
  launch)

# The UI and the shell (the render window and its window procedure, the failure path).
set(NUVRA_LEVEL_ui_shell
  ui ui/toasts ui/text ui/text_search ui/format ui/playlist_panel/selection
  native/shell native/fatal_error)

# The application: controllers, the render loop, the performance test that drives them.
set(NUVRA_LEVEL_app
  app/controllers app/render_loop app/render_loop/control app/render_loop/view app/toasts perf)

set(NUVRA_LEVEL_main
  main)

# Includes allowed between two areas of one level, "from>to". The pairs must not form a cycle.
set(NUVRA_SAME_LEVEL
  core/url>core
  appdata>logging i18n>logging settings>logging settings>appdata settings>depth/catalogue
  app/render_loop/queue_gate>gpu
  app/render_loop>app/render_loop/control app/render_loop>app/render_loop/view
  app/render_loop/control>app/render_loop/view
  ffmpeg_util>audio/bridge video>ffmpeg_util video>audio/bridge video>input/resilient_file
  audio/endpoint/pulse>audio/endpoint audio/output>audio audio/output>audio/endpoint
  audio/output>audio/endpoint/pulse audio/passthrough>audio audio/passthrough>audio/output
  audio/passthrough>ffmpeg_util audio/tempo>audio audio/tempo>audio/output audio/tempo>ffmpeg_util
  audio/decoder>audio audio/decoder>ffmpeg_util audio/player>audio audio/player>audio/bridge
  audio/player>audio/endpoint audio/player>audio/endpoint/pulse audio/player>audio/output
  audio/player>audio/passthrough audio/player>audio/tempo audio/player>audio/decoder
  audio/player>ffmpeg_util audio/player>input/language
  video/pipeline>gpu video/pipeline>app/render_loop/queue_gate
  subtitle>input/language subtitle/ttml>subtitle
  input/resilient_file>input/archive input/protected_units>input/resilient_file
  input/protected_units>input/archive input/udf>input/archive input/xmp>input/archive
  input/persist>input/archive input/persist>input/xmp input/isobmff>input/archive
  input/photo_meta>input/archive input/photo_meta>input/isobmff input/photo_meta>detection
  input/ebml>input/archive input/sidecar_scan>input/archive input/sidecar_scan>input/language
  launch>input/archive detection>input/archive
  input/original_store>fan
  video/splat>fan input/splat_probe>video/splat input/splat_source>video/splat input/splat_source>fan
  input/splat_source>input/splat_probe
  input/dicom>ffmpeg_util input/dicom>input/volume input/dicom>input/archive input/volume>input/archive
  input/image>input/original_store input/image>input/pad input/image>fan input/image>color
  input/image>ffmpeg_util input/image>detection input/image>input/archive
  native/shell>native/fatal_error native/shell>ui/toasts
  app/render_loop>app/controllers
  ui/text>ui)

# Upward includes that are known and on their way out, as "file>include" with the file's path
# from the source root. Each entry must still exist: the check fails on one that does not.
set(NUVRA_LEVEL_WAIVERS)
