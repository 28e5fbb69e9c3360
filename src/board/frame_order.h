#pragma once
// The fixed order in which the board objects' handlers run within each phase of a frame.
//
// The two orders the round needs: the frame counters (clock_tick, tao_score) run before every lamp
// square, never between two of them; the outcome controller xulybas runs after all the lamp
// squares, so that a stop is settled in the frame in which it happens, before a key still held in
// the next frame's input phase can re-bet or clear the round. The collect button follows the
// controller so that a finished bonus is released in the frame in which it ends; the save step
// (tao_ins_va_bien) runs last and writes the state as the frame leaves it.

#include <string_view>

namespace fr {

inline constexpr std::string_view kFrameOrder[] = {
    "taorabandau", "tammanhinh", "huongdan",
    // pacing and clocks
    "ban_phim", "clock_tick", "tao_score",
    // controls
    "object18", "cl", "stt1", "stt2", "stt3",
    // fruit buttons, in the order of their member table
    "buoi1", "buoi2", "chomchom1", "chomchom2", "chuoi1", "chuoi2", "duahau1", "duahau2", "khe1",
    "khe2", "mancau1", "mancau2", "mit1", "mit2", "nho1", "nho2", "tao1", "tao2", "xoai1", "xoai2",
    "cup1", "cup2", "glo_chuot",
    // the ring, then the controller that settles what the ring did
    "object29", "xulybas", "object53",
    // figures
    "cangquet", "lavomin2", "tekomi2", "rubaxo2", "rong2",
    // pictures and sounds that follow the light
    "tao_hinh_giua", "hinh",
    // operator keys
    "chinhgame", "xoa",
    // exit and decoration
    "thoatgame", "tuong", "phong1", "object24",
    // text
    "lenhve", "lenhve2",
    // siren, save step, panel values
    "tao_ins_va_bien"};

// The rank of a name: its place above; the square pictures square_picture0 ... square_picture23
// share "hinh".
int frame_rank(std::string_view name);

}  // namespace fr
