# The dependency direction of src/: every area (a folder under src/, named by its path there) sits
# on one level, and a file may include headers of areas on lower levels only. Two areas of one
# level may include each other only where NUVRA_SAME_LEVEL lists the pair. The check
# (cmake/NuvraLevelsCheck.cmake, the CTest test `levels_check`) reads every #include "area/..."
# under src/ against this table; a file in an area the table does not name fails it too, so a
# new area is placed here when it is made. A folder's area is its longest listed path, so
# "video/splat" is its own area and "video/internal" belongs to "video". Apart from the table,
# the check refuses two folders that include each other both ways (a folder and its internal/
# folder excepted).
#
# Data only: nothing here changes the build.

# Levels, lowest first.
set(NUVRA_LEVELS core services platform media ui_shell app main)

set(NUVRA_LEVEL_core
  core core/url core/text_encoding core/unicode core/json core/codec)

# Start-up services that everything above may use.
set(NUVRA_LEVEL_services
  logging appdata i18n settings update_check
  depth/catalogue)  # model rows the settings store checks ids against; data only

# Stand-ins for the Windows platform interfaces.
set(NUVRA_LEVEL_platform
  platform/crash platform/machine_install platform/single_instance platform/sysinfo
  platform/url_protocol platform/window platform/shell_services platform/gamepad)

# Media, GPU and renderer areas. The queue gate sits just above gpu: the render loop makes the
# gated queue and every part that submits GPU work receives it. Launch turns start-up requests
# into media locators and sits with the media areas it reads.
set(NUVRA_LEVEL_media
  gpu color color/vision_deficiency fan fonts gpu/queue_gate
  ffmpeg_util video video/dvd video/pipeline video/pipeline/edit_chain video/pipeline/edit_chain/params
  video/image_filter video/splat
  depth detection
  audio audio/bridge audio/endpoint audio/endpoint/pulse audio/output audio/passthrough audio/tempo
  audio/decoder audio/player subtitle subtitle/ttml
  subtitle/bridge subtitle/decoder subtitle/discovery subtitle/manager subtitle/renderer subtitle/whole_track
  audio/analysis audio/analysis/features audio/analysis/onsets audio/analysis/rhythm
  audio/analysis/harmony audio/analysis/structure audio/analysis/timeline audio/analysis/live
  input input/language playlist media_title media_title/matroska_edition editor
  editor/mask_raster editor/mask_list editor/heal editor/depth editor/stack editor/curve editor/preset
  editor/analysis editor/local
  input/archive input/resilient_file input/protected_units input/udf input/xmp input/persist
  input/isobmff input/photo_meta input/ebml input/matroska_chapters input/sidecar_scan
  input/pad input/original_store input/image input/lytro input/dicom input/volume input/volume_source
  native/display native/openxr
  launch)

# The UI and the shell (the render window and its window procedure, the failure path).
set(NUVRA_LEVEL_ui_shell
  ui ui/toasts ui/text ui/text_search ui/format ui/playlist_panel/selection
  ui/calibration/picture ui/baked ui/renderer ui/widget ui/overlay ui/file_browser ui/root
  native/shell native/fatal_error)

# The application: controllers, the render loop, the performance test that drives them. The render
# loop owns its subsystems (presenter, UI layer, playback, depth, library); each drives the pure
# parts below it.
set(NUVRA_LEVEL_app
  app/controllers app/render_loop app/render_loop/control app/render_loop/view app/render_loop/playlist_sort
  app/render_loop/load_file app/render_loop/stereo_recheck app/render_loop/fed_audio
  app/render_loop/presenter app/render_loop/ui_layer app/render_loop/playback app/render_loop/depth
  app/render_loop/library app/render_loop/audio_device app/render_loop/chapters app/render_loop/entry_end
  app/render_loop/file_commits app/render_loop/playback_watch app/render_loop/drops app/render_loop/segmentation_drop
  app/render_loop/ambient app/render_loop/perf_test app/toasts perf)

set(NUVRA_LEVEL_main
  main)

# Includes allowed between two areas of one level, "from>to". The pairs must not form a cycle.
set(NUVRA_SAME_LEVEL
  core/url>core core/text_encoding>core core/unicode>core core/json>core core/codec>core
  appdata>logging i18n>logging update_check>appdata update_check>logging settings>logging settings>appdata settings>depth/catalogue
  gpu/queue_gate>gpu
  native/display>gpu native/display>gpu/queue_gate
  app/render_loop/control>app/render_loop/view
  ffmpeg_util>audio/bridge video>ffmpeg_util video>audio/bridge video>input/resilient_file video>media_title video>media_title/matroska_edition
  video>input/matroska_chapters video/splat>input/archive
  video>input/udf video>detection video>video/dvd
  video/dvd>input/udf video/dvd>input/archive video/dvd>input/resilient_file video/dvd>ffmpeg_util
  audio/endpoint/pulse>audio/endpoint audio/output>audio audio/output>audio/endpoint
  audio/output>audio/endpoint/pulse audio/passthrough>audio audio/passthrough>audio/output
  audio/passthrough>ffmpeg_util audio/tempo>audio audio/tempo>audio/output audio/tempo>ffmpeg_util
  audio/decoder>audio audio/decoder>ffmpeg_util audio/player>audio audio/player>audio/bridge
  audio/player>audio/endpoint audio/player>audio/endpoint/pulse audio/player>audio/output
  audio/player>audio/passthrough audio/player>audio/tempo audio/player>audio/decoder
  audio/player>ffmpeg_util audio/player>input/language
  audio/analysis/features>audio/analysis audio/analysis/onsets>audio/analysis
  audio/analysis/rhythm>audio/analysis audio/analysis/harmony>audio/analysis
  audio/analysis/structure>audio/analysis audio/analysis/structure>audio/analysis/rhythm
  audio/analysis/structure>audio/analysis/harmony
  audio/analysis/timeline>audio/analysis audio/analysis/timeline>audio/analysis/features
  audio/analysis/timeline>audio/analysis/onsets audio/analysis/timeline>audio/analysis/structure
  audio/analysis/timeline>audio/decoder audio/analysis/timeline>audio
  audio/analysis/live>audio/analysis audio/analysis/live>audio/analysis/features
  audio/analysis/live>audio/analysis/onsets audio/player>audio/analysis/live audio/player>audio/analysis
  video/pipeline>gpu video/pipeline>gpu/queue_gate video/pipeline>ffmpeg_util video/pipeline>color
  video/pipeline>video video/pipeline>video/image_filter
  video/pipeline>video/pipeline/edit_chain video/pipeline>video/pipeline/edit_chain/params
  video/pipeline>editor/stack
  video/pipeline/edit_chain/params>editor/stack video/pipeline/edit_chain/params>editor/heal
  video/pipeline/edit_chain/params>editor/mask_list video/pipeline/edit_chain/params>editor/mask_raster
  video/pipeline/edit_chain/params>editor/depth video/pipeline/edit_chain/params>color
  video/pipeline/edit_chain>video/pipeline/edit_chain/params video/pipeline/edit_chain>gpu
  video/pipeline/edit_chain>gpu/queue_gate video/pipeline/edit_chain>editor/stack video/pipeline/edit_chain>editor/curve
  video/pipeline/edit_chain>editor/mask_list video/pipeline/edit_chain>editor/heal video/pipeline/edit_chain>editor/mask_raster
  video/pipeline/edit_chain>editor/depth video/pipeline/edit_chain>color
  video/image_filter>gpu video/image_filter>gpu/queue_gate video/image_filter>color
  video/image_filter>color/vision_deficiency color/vision_deficiency>color
  subtitle>input/language subtitle/ttml>subtitle
  subtitle/decoder>subtitle subtitle/decoder>ffmpeg_util subtitle/decoder>subtitle/bridge
  subtitle/discovery>input/sidecar_scan subtitle/discovery>ffmpeg_util subtitle/discovery>subtitle
  subtitle/discovery>subtitle/ttml
  subtitle/manager>subtitle subtitle/manager>subtitle/discovery subtitle/manager>subtitle/decoder
  subtitle/manager>input/language subtitle/manager>subtitle/whole_track subtitle/manager>input/sidecar_scan subtitle/renderer>subtitle subtitle/renderer>fonts
  subtitle/whole_track>subtitle subtitle/whole_track>subtitle/decoder subtitle/whole_track>subtitle/discovery
  input/resilient_file>input/archive input/protected_units>input/resilient_file
  input/protected_units>input/archive input/udf>input/archive input/xmp>input/archive
  input/persist>input/archive input/persist>input/xmp input/isobmff>input/archive
  input/photo_meta>input/archive input/photo_meta>input/isobmff
  input/ebml>input/archive input/sidecar_scan>input/archive input/sidecar_scan>input/language
  launch>input/archive detection>input/archive input/dicom>input/archive
  media_title/matroska_edition>media_title media_title/matroska_edition>ffmpeg_util
  media_title/matroska_edition>input/archive media_title/matroska_edition>input/matroska_chapters
  media_title/matroska_edition>input/ebml media_title/matroska_edition>input/language
  playlist>media_title playlist>media_title/matroska_edition playlist>input/archive playlist>input/photo_meta
  playlist>input/isobmff playlist>input/dicom playlist>input/udf playlist>detection playlist>ffmpeg_util
  input/original_store>fan
  video/splat>fan
  input/dicom>ffmpeg_util input/dicom>input/volume input/volume>input/archive input/volume_source>input/volume
  input/image>input/original_store input/image>input/pad input/image>fan input/image>color
  input/image>ffmpeg_util input/image>input/photo_meta input/image>input/archive input/image>input/lytro
  native/shell>native/fatal_error native/shell>ui/toasts
  editor/mask_list>editor/mask_raster editor/depth>editor/mask_list editor/depth>editor/mask_raster
  editor/stack>editor/mask_list editor/stack>editor/mask_raster editor/stack>editor/heal editor/stack>editor/depth
  editor/curve>editor/stack editor/preset>editor/stack
  editor>editor/stack editor>editor/preset editor>editor/mask_list editor>editor/mask_raster editor>editor/heal
  editor>editor/depth editor>editor/curve editor>input/persist editor>input/xmp editor>input/archive
  editor/local>editor editor/local>editor/stack editor/local>editor/mask_list editor/local>editor/mask_raster
  editor/local>editor/depth
  app/controllers>app/render_loop/load_file
  app/render_loop/stereo_recheck>app/render_loop/load_file
  app/render_loop/load_file>app/render_loop/fed_audio app/render_loop/entry_end>app/render_loop/load_file
  app/render_loop>app/render_loop/control app/render_loop>app/render_loop/presenter app/render_loop>app/render_loop/ui_layer
  app/render_loop>app/render_loop/playback app/render_loop>app/render_loop/depth app/render_loop>app/render_loop/library
  app/render_loop/presenter>app/render_loop/control app/render_loop/presenter>app/render_loop/view
  app/render_loop/ui_layer>app/render_loop/presenter app/render_loop/ui_layer>app/render_loop/control
  app/render_loop/playback>app/render_loop/presenter app/render_loop/playback>app/render_loop/control
  app/render_loop/playback>app/controllers app/render_loop/playback>app/render_loop/load_file
  app/render_loop/playback>app/render_loop/stereo_recheck app/render_loop/playback>app/render_loop/fed_audio
  app/render_loop/playback>app/render_loop/audio_device app/render_loop/playback>app/render_loop/chapters
  app/render_loop/playback>app/render_loop/entry_end app/render_loop/playback>app/render_loop/file_commits
  app/render_loop/playback>app/render_loop/playback_watch
  app/render_loop/depth>app/render_loop/playback app/render_loop/depth>app/render_loop/presenter
  app/render_loop/depth>app/render_loop/control app/render_loop/depth>app/render_loop/view
  app/render_loop/depth>app/render_loop/ambient app/render_loop/depth>app/controllers
  app/render_loop/library>app/render_loop/playback app/render_loop/library>app/render_loop/presenter
  app/render_loop/library>app/render_loop/control app/render_loop/library>app/render_loop/load_file
  app/render_loop/library>app/render_loop/playlist_sort app/render_loop/library>app/render_loop/drops
  app/render_loop/library>app/render_loop/segmentation_drop app/render_loop/library>app/render_loop/entry_end
  ui/text>ui
  ui/renderer>ui ui/renderer>ui/text ui/renderer>ui/baked
  ui/widget>ui ui/widget>ui/text ui/widget>ui/format
  ui/file_browser>ui ui/file_browser>ui/widget
  ui/root>ui ui/root>ui/widget ui/root>ui/text
  ui/overlay>ui ui/overlay>ui/text ui/overlay>ui/widget ui/overlay>ui/toasts ui/overlay>ui/format)

# Upward includes that are known and on their way out, as "file>include" with the file's path
# from the source root. Each entry must still exist: the check fails on one that does not.
set(NUVRA_LEVEL_WAIVERS)
