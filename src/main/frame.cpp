#include "main/frame.h"

#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "image/band.h"
#include "image/glyphs.h"
#include "image/image.h"
#include "image/jfont.h"
#include "image/loadih.h"
#include "input/midifile.h"
#include "machine/printer_port.h"
#include "machine/qcommon.h"
#include "machine/terminal.h"
#include "main/display.h"
#include "main/midimain.h"
#include "main/options.h"
#include "main/progress.h"
#include "notation/clefs.h"
#include "notation/flags.h"
#include "notation/grid.h"
#include "notation/values.h"
#include "output/bmp.h"
#include "output/choices.h"
#include "output/dump.h"
#include "output/module.h"
#include "print/escp.h"
#include "run/assets.h"
#include "run/errors.h"
#include "run/exit.h"
#include "run/options.h"
#include "run/output.h"
#include "run/progress.h"
#include "run/reset.h"
#include "run/workfiles.h"
#include "score/layout.h"
#include "song/notes.h"
#include "song/remedies.h"
#include "ui/errorbox.h"
#include "ui/selfile.h"
#include "ui/twindow.h"
#include "util/console.h"
#include "machine/countdown.h"
#include "util/qalloc.h"
#include "util/sjis.h"
#include "util/timecount.h"

const char* const usage[6] = {
    " KORVANE Ver 2.3 ",
    " Standard MIDI File to printed score ",
    " for ESC/P24, PC-PR printers and BMP files ",
    " Compiled on 94.4.3(Ver.2.3)",
    "   usage : korvane.exe [MIDI filename]",
    nullptr,
};

namespace {

uint16_t* usptrScreen = nullptr;

void release_notes(Track* track) {
  for (; track != nullptr; track = track->Next) MIDI_FreeAllNotes(track);
  while (Note* note = gSystem->FreeNoteList) {
    gSystem->FreeNoteList = note->Next;
    qfree(note);
  }
  reset_notes_state();
}

void release_records() {
  if (gSystem == nullptr) return;
  MIDI_DrawingStatus(1);
  if (gSystem->PageImage != nullptr) free_ih(gSystem->PageImage);
  gSystem->PageImage = nullptr;
  reset_store_state();
  if (gSystem->DanArray != nullptr) qfree(gSystem->DanArray);
  gSystem->DanArray = nullptr;
  release_notes(gSystem->TrackList);
  MIDI_FreeAllTracks();
  if (gSystem->Song != nullptr) {
    MIDI_FreeSongLists();
    qfree(gSystem->Song);
  }
  qfree(gSystem);
  gSystem = nullptr;
}

void close_outputs() {
  printer_port_close();
  close_dump();
  close_output_modules();
}

void release_run_records() {
  // The image area may be drawing in the system image: it gets its own
  // pixel block back before it is released.
  reset_band_state();
  release_records();
  if (font_ih != nullptr) free_ih(font_ih);
  font_ih = nullptr;
}

constexpr ResetFunction MODULE_RESETS[] = {
    reset_twindow_state, reset_store_state,  reset_notes_state,   reset_flags_state,      reset_values_state,
    reset_midifile_state, reset_layout_state, reset_printer_state, reset_bmp_output_state, reset_jfont_state,
    reset_remedies,       reset_note_grid,    reset_output_modules, reset_staff_clefs,      reset_display_state,
    reset_midimain_state, reset_band_state,   reset_progress_state, reset_glyph_state,
};

// A menu that an unattended run left because its keys ran out: a usage
// error that says what to give on the command line instead.
void end_if_input_ended(const char* error) {
  if (host_read_past_end()) qexit_status(usage_error_text(error).c_str(), EXIT_USAGE);
}

// "/d" is the DOS switch that asks for the file selector. An argument that
// begins with it is a file name all the same when it has a second '/'
// (/data/song.mid, /dev/stdin) or names a file or directory that exists.
bool is_selector_switch(const char* argument) {
  if (std::strncmp(argument, "/d", 2) != 0 || std::strchr(argument + 1, '/') != nullptr) return false;
  struct stat info;
  return stat(argument, &info) != 0;
}

// The base name of a path without directory or extension, as the program's
// Shift-JIS text: a name that the host spells in UTF-8 (夕べ.mid) is
// converted, and the title is never cut inside a double-byte character.
void set_title_from(const char* path, char* title, size_t capacity) {
  const char* base = std::strrchr(path, '/');
  base = base == nullptr ? path : base + 1;
  const char* dot = std::strrchr(base, '.');
  std::string name(base, dot == nullptr ? std::strlen(base) : size_t(dot - base));
  if (is_utf8_with_non_ascii(name)) name = utf8_to_sjis(name);
  size_t length = 0;
  while (length < name.size()) {
    size_t character = is_sjis_lead(uint8_t(name[length])) && length + 1 < name.size() ? 2 : 1;
    if (length + character >= capacity) break;
    length += character;
  }
  std::memcpy(title, name.data(), length);
  title[length] = '\0';
}

void put_top_line(TextWindow* window) {
  PutTW(window, 1, 0, 0xF0, usage[0]);
  unsigned column = unsigned(std::strlen(usage[0]) + 1);
  unsigned right = unsigned(window->width - std::strlen(usage[1]) - 1);
  // On a window too narrow for both lines the unsigned column wraps; the
  // blanks then stop at the window's edge.
  unsigned last = std::min<unsigned>(right, window->width);
  for (; column < last; ++column) PutTW(window, uint8_t(column), 0, 0xF0, " ");
  PutTW(window, uint8_t(right), 0, 0xF0, usage[1]);
}

}  // namespace

void set_run_defaults() {
  Song* song = gSystem->Song;
  song->WheelRange = 3;
  song->StartBar = 0;
  song->Minimum = 48;
  song->MinimumGiven = 0;
  song->MinimumChosen = 0;
  song->Swing = 0;
  MIDI_SetMeasureCount(0);
  gSystem->TrackList = nullptr;
  gSystem->DrumsCh = 10;
  gSystem->QuarterWidth = 48;
}

void install_run_modules() {
  set_exit_handler(EXIT_RESTORE_SCREEN, RecoverScreen);
  set_exit_handler(EXIT_CLOSE_OUTPUTS, close_outputs);
  set_exit_handler(EXIT_RELEASE_RECORDS, release_run_records);
  for (ResetFunction reset : MODULE_RESETS) add_reset_function(reset);
  set_error_box(show_error_box);
  set_progress_display(&window_progress);
}

int korvane_main(int argc, char** argv, char** envp) {
  // A closed standard output or a file-size limit shows as a failed write,
  // which the run reports, instead of killing it with its work files left.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  install_run_modules();
  CommandLine line = parse_command_line(&argc, argv);
  switch (line.action) {
    case CommandAction::Help: console_write(help_text()); return 0;
    case CommandAction::Version: console_write(version_text()); return 0;
    case CommandAction::Error: console_error(usage_error_text(line.error)); return 2;
    case CommandAction::Usage:
      for (int i = 0; usage[i] != nullptr; ++i) {
        console_write(usage[i]);
        console_write("\n");
      }
      return 0;
    case CommandAction::Run: break;
  }
  if (!run_options.dump.empty()) add_notation_sink(&dump_notation_sink);
  SetQCommon();
  set_progress_lines(!run_options.quiet && !host_is_interactive());
  if (qcommon.start_video_mode == 0x74) {
    console_write(sj("ダイナブックの日本語モ－ドでは動作しません。\n"));
    return 1;
  }
  time_count(0);
  SaveScreen();
  pre_qmain(argc, argv);
  start_notation_sinks();
  qmain(argc, argv, envp);
  page_sink().finish();
  finish_notation_sinks();
  int32_t ms = time_count(1);
  int32_t minutes = ms / 60000;
  ms -= minutes * 60000;
  char message[128];
  std::snprintf(message, sizeof message, sj("Normally End.\n処理時間＝%d分%d.%03.3d秒"), minutes, ms / 1000,
                ms % 1000);
  qexit_status(message, EXIT_NORMAL);
}

void pre_qmain(int /*argc*/, char** /*argv*/) {
  int16_t made = 0;
  for (char* name : {FNoteTmp, FNoteMaster, FNoteMasterIndex, imagetmp}) made = int16_t(made + MIDI_SetFileName(name));
  // Without its work files the run would convert nothing and still end
  // normally, so a TEMP that cannot hold them ends it here.
  if (made < 4) qexit("Cannot create the work files in TEMP.\n");
  set_video_mode(0x70);
  set_count_down_unit(0);
  std::string font = find_program_asset("midifont.bmp");
  char path[PATH_CAPACITY];
  std::snprintf(path, sizeof path, "%s", font.c_str());
  font_ih = load_ih(path, sizeof path);
  if (font_ih == nullptr) qexit("Error in loading MIDIFONT.BMP\n");
  gSystem = qalloc_record<System>();
  if (gSystem == nullptr) qexit("Error in alocating System\n");
  gSystem->Song = qalloc_record<Song>();
  if (gSystem->Song == nullptr) qexit("Error in alocating Song\n");
  // As many dots wide as the area has bytes, by 8 rows: exactly IMAGE_AREA_BYTES.
  gSystem->PageImage = alloc_ih(uint16_t(IMAGE_AREA_BYTES), 8);
  if (gSystem->PageImage == nullptr) qexit("Error in alocating ImageArea\n");
}

int16_t qmain(int argc, char** argv, char** /*envp*/) {
  gSystem->MidiFileName[0] = '\0';
  if (argc > 1 && !is_selector_switch(argv[1])) {
    if (std::strlen(argv[1]) >= sizeof gSystem->MidiFileName) qexit("MIDI file name too long.\n");
    std::strcpy(gSystem->MidiFileName, argv[1]);
  }
  if (gSystem->MidiFileName[0] == '\0') {
    SelectFile("Select MIDI File", "*.mid;*.midi", gSystem->MidiFileName, sizeof gSystem->MidiFileName);
    if (gSystem->MidiFileName[0] == '\0') {
      end_if_input_ended("standard input ended before a MIDI file was chosen: give its name");
      qexit("User Terminate.\n");
    }
  }
  Song* song = gSystem->Song;
  set_title_from(gSystem->MidiFileName, song->Title, sizeof song->Title);
  select_printer();
  set_run_defaults();
  twptr = OpenTW(255, 255, uint8_t(qcommon.text_columns), uint8_t(qcommon.text_rows));
  if (twptr == nullptr) qexit("Memory allocation for Window failed.\n");
  put_top_line(twptr);
  PutTW(twptr, uint8_t(twptr->width - 15), uint8_t(twptr->height - 2), 0x0F, "<ESC> to quit");
  MIDI_main();
  CloseTW(twptr);
  twptr = nullptr;
  return 0;
}

void apply_printer_choice(int16_t choice) {
  if (!apply_output_choice(choice)) qexit("User Terminate.\n");
}

void select_printer() {
  gSystem->PageWidth = 2880;
  gSystem->PageHeight = 3600;
  std::vector<const char*> menu;
  for (int16_t i = 0; i < menu_choice_count(); ++i) menu.push_back(output_choices()[i].menu_line);
  menu.push_back(nullptr);
  int16_t choice = run_options.output >= 0 ? int16_t(run_options.output)
                                           : SelectTW("Select Printer", menu.data(), 6, 6, -1, -1);
  if (choice < 0 || choice >= output_choice_count())
    end_if_input_ended("standard input ended before an output was chosen: choose one with --output=KIND or -o PATH");
  apply_printer_choice(choice);
}

void SaveScreen() {
  qcommon.current_cursor(&qcommon.saved_cursor_column, &qcommon.saved_cursor_row);
  size_t cells = size_t(qcommon.text_columns) * size_t(qcommon.text_rows);
  usptrScreen = static_cast<uint16_t*>(qalloc(cells * 2));
  if (usptrScreen == nullptr) return;
  qcommon.set_cursor(0, 0);
  qcommon.text_vramread(usptrScreen, int16_t(cells));
}

void RecoverScreen() {
  // Without a copy the screen stays as it is, but the terminal is given back
  // so that the final message reaches standard output.
  if (usptrScreen == nullptr) {
    host_restore_terminal();
    return;
  }
  size_t cells = size_t(qcommon.text_columns) * size_t(qcommon.text_rows);
  set_video_mode(qcommon.start_video_mode);
  qcommon.set_cursor(0, 0);
  qcommon.text_vramwrite(usptrScreen, int16_t(cells));
  qcommon.set_cursor(qcommon.saved_cursor_column, qcommon.saved_cursor_row);
  qfree(usptrScreen);
  usptrScreen = nullptr;
  host_restore_terminal();
}
