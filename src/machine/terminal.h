// The host machine under the machine layer: the virtual text screen of the
// profile (a buffer of character cells for DOS/V and PC/AT, the PC-98 text
// VRAM fed by its console), drawn on the controlling terminal with ANSI
// sequences on the alternate screen; the keyboard (raw terminal, standard
// input without a terminal, or a test queue); a mouse driver fed by xterm SGR
// mouse reports; the graphics planes; and the signals that end a run.
// terminal.cpp takes and draws the terminal, host_screen.cpp keeps the screen
// contents and the consoles, host_input.cpp reads keys and mouse reports.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

enum class HostProfile : uint8_t { Dosv, Pcat, Pc98 };

// Starts the host afresh for a run on the profile: new blank screen, video
// mode 3, the terminal not yet taken (it is taken by the first screen output).
void host_open(HostProfile profile);

// Facts of the emulated machine that the detection reads.
uint16_t host_read_memory16(uint16_t segment, uint16_t offset);
uint16_t host_dbcs_table_first_word();
uint8_t host_read_port(uint16_t port);

// Video BIOS: mode, cursor and the text buffer of cells (character in the low
// byte, attribute in the high byte), columns x rows, row by row.
uint8_t host_video_mode();
// Sets the mode; bit 7 keeps the screen contents (as the video BIOS does).
void host_set_video_mode(uint8_t mode);
int host_columns();
int host_rows();
void host_set_cursor(uint8_t column, uint8_t row);
void host_get_cursor(uint8_t* column, uint8_t* row);
uint16_t* host_text_buffer();
// Shows what was written into the text buffer or the PC-98 VRAM.
void host_refresh();

// PC-98 text VRAM: character words (JIS halves or single bytes) and attribute
// bytes, columns x rows each, filled by the console from its byte stream.
uint16_t* host_pc98_chars();
uint8_t* host_pc98_attrs();
// The console: bytes written to standard output of the emulated machine (the
// PC-98 escape sequences, or DOS text output at the cursor).
void host_console_write(std::string_view bytes);

// Graphics planes (in-memory frame buffer), four of HOST_PLANE_SIZE bytes.
constexpr size_t HOST_PLANE_SIZE = 65536;
uint8_t* host_graphics_plane(int plane);
// VGA: word writes to the sequencer (3C4h) and graphics controller (3CEh
// index, 3CFh value) ports, the palette, and CPU writes at A000h that reach
// the planes of the map mask (with set/reset where enabled).
void host_port_write16(uint16_t port, uint16_t value);
void host_set_palette(uint8_t index, uint8_t value);
void host_vga_write(uint32_t offset, const uint8_t* source, uint32_t count);

// Mouse driver. Positions are in screen dots (cell x dots per cell).
void host_mouse_state(int16_t* x, int16_t* y, uint16_t* buttons);
void host_mouse_move_to(int16_t x, int16_t y);
// Press (release = false) or release data of button 0 (left) or 1 (right):
// count since the last call and position of the last one.
void host_mouse_button(int button, bool release, uint16_t* count, int16_t* x, int16_t* y);
// Motion since the last call, in dots.
void host_mouse_motion(int16_t* dx, int16_t* dy);

// The mouse driver's interrupt: AX 0 probe (FFFFh when a mouse is there),
// 1 show, 2 hide, 3 position and buttons, 4 move, 5 and 6 press and release
// data of the button in BX, 0Bh motion; the NEC driver of the PC-98 takes
// AX 7 and 8 for the right button's press and release data instead.
struct MouseRegisters;
void host_mouse_driver(MouseRegisters* registers, bool nec);

// Waits up to the time for input (or a signal); returns at once when some is
// pending.
void host_wait_for_input(int milliseconds);
// True when the key source has ended and every key has been read.
bool host_input_ended();
// True once a key read has found the input ended (the read gave ESC): the ESC
// came from no one, and what waited for a key will never get one.
bool host_read_past_end();

// Test hooks: back to a run without a terminal whose keys come only from a
// queue (empty queue = end of input) and no mouse; queue raw input bytes as a
// terminal would send them; switch the emulated mouse on.
void reset_terminal_state();
void host_feed_input(std::string_view bytes);
void host_enable_test_mouse();
// Copies every byte written to the console into the string (null: stop).
void host_capture_console(std::string* capture);
