# Writes the seed corpora under SEEDS from the bundled samples and reference files under
# SOURCE_DIR. Each seed starts with the choice bytes of its target (see the targets' files),
# written as printable characters.
file(REMOVE_RECURSE ${SEEDS})

function(write_seed target name content)
  file(WRITE "${SEEDS}/${target}/${name}" "${content}")
endfunction()

# One seed per sample line: sent as it stands ('A'), once with a cut-prone capacity
# ("zz" is 6,778 bytes, "!!" 289) and, for the host's reader, with and without --method.
file(GLOB samples ${SOURCE_DIR}/data/samples/*.jsonl)
foreach(sample IN LISTS samples)
  get_filename_component(stem ${sample} NAME_WE)
  file(READ ${sample} content)
  set(number 0)
  while(NOT content STREQUAL "")
    string(FIND "${content}" "\n" end)
    if(end EQUAL -1)
      set(line "${content}")
      set(content "")
    else()
      string(SUBSTRING "${content}" 0 ${end} line)
      math(EXPR next "${end} + 1")
      string(SUBSTRING "${content}" ${next} -1 content)
    endif()
    if(line STREQUAL "")
      continue()
    endif()
    math(EXPR number "${number} + 1")
    write_seed(process ${stem}-${number} "Azz${line}")
    write_seed(process ${stem}-${number}-cut "A!!${line}")
    write_seed(line_request ${stem}-${number} "0${line}")
    # The same line as a request without its "Group", for a host given --method.
    string(REGEX REPLACE "^\\{\"Group\":\"[^\"]*\"," "{" bare "${line}")
    write_seed(line_request ${stem}-${number}-bare "1${bare}")
  endwhile()
endforeach()

# The reference files: for the reader ('C' skips a header line, 'B' does not; both pad to
# whole blocks) and for the loader of the file ('0' to '5' in loading order).
set(files ValidationLists Lists RuleDefs TriggerAndRulesToHrg Combination Code)
set(choice 0)
foreach(file IN LISTS files)
  file(READ ${SOURCE_DIR}/data/reference/${file}.csv content)
  if(file STREQUAL "TriggerAndRulesToHrg" OR file STREQUAL "Combination")
    write_seed(csv_reader ${file} "C${content}")
  else()
    write_seed(csv_reader ${file} "B${content}")
  endif()
  write_seed(loaders ${file} "${choice}${content}")
  # The host's CSV reader, with the width unknown ('0') and as a header of 4 gives it, and a
  # record limit of 16 * (1 + the second byte): 2032 bytes for '~', 528 for ' '.
  write_seed(csv_records ${file} "0~${content}")
  write_seed(csv_records ${file}-4 "4 ${content}")
  math(EXPR choice "${choice} + 1")
endforeach()

# The bundled CSV samples, for the host's CSV reader.
file(GLOB csv_samples ${SOURCE_DIR}/data/samples/*.csv)
foreach(sample IN LISTS csv_samples)
  get_filename_component(stem ${sample} NAME_WE)
  file(READ ${sample} content)
  write_seed(csv_records sample-${stem} "0~${content}")
endforeach()

# A wide extract as hosts send them: quoted cells with commas, quotes and line breaks.
write_seed(csv_records extract "0~Id,Age,Procedure,Note\r\nS1,30,\"A01,B02\",\"said \"\"no\"\"\"\r\n\nS2,,,\"two\nlines\"\n")

# The hosts' request builder ('1' cleans cells, '0' sends them as they stand): rows split at
# 0x1E into cells split at 0x1F; and the answer reader (the byte % 4 episodes: 'A' is one).
string(ASCII 30 row)
string(ASCII 31 cell)
write_seed(spell_text rows "1S1${cell}01${cell} 78.0 ${cell}i10${cell}S72.0${cell}${row}S1${cell}${cell}${cell}K40.1${cell}${cell}\"q\"")
write_seed(spell_text raw "0S 2${cell}${cell}7${cell}A01")
write_seed(spell_text answer "A{\"Success\":true,\"HRG\":\"S1\",\"Episodes\":[{\"HRG\":\"E1\",\"Codes\":[\"A\",\"B\"],\"Success\":true,\"Errors\":[]}]}")

# The schema: prepared ('1') and not ('0'), capacities near the short end and beyond.
write_seed(schema prepared "1AAAAzzzz~~~~\t\t\t\t")
write_seed(schema unprepared "0AAAAzzzz")

file(WRITE ${SEEDS}/stamp "")
