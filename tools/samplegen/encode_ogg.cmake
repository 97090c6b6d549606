# The web app's clips: every rendered WAV under IN as Ogg Vorbis under OUT
# (quality 4, the channels kept), with sox. Vorbis lifts the peaks between
# samples by up to 0.2 dB, past the clips' ceiling of -1 dBTP, so every clip
# goes 0.3 dB lower first: all alike, which keeps them equal to each other
# and within the level's band. Run by the build after the
# samples are rendered; scripts/web.sh packs these, and the samples test
# checks them as it checks the WAVs.
#   cmake -DIN=Audio -DOUT=web-audio/Audio -DSOX=sox -P encode_ogg.cmake
file(GLOB_RECURSE wavs RELATIVE ${IN} ${IN}/*.wav)
foreach(wav IN LISTS wavs)
  string(REGEX REPLACE "\\.wav$" ".ogg" ogg ${wav})
  get_filename_component(folder ${OUT}/${ogg} DIRECTORY)
  file(MAKE_DIRECTORY ${folder})
  execute_process(COMMAND ${SOX} ${IN}/${wav} -C 4 ${OUT}/${ogg} gain -0.3 RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "sox could not encode ${IN}/${wav}")
  endif()
endforeach()
