#include "game/renderer_choice.h"

#include <SDL.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

namespace fr::sdl {
namespace {

// What OpenGL would be used: a hidden window with a context, asked for its renderer string.
std::string probe_gl_renderer() {
  SDL_Window* w =
      SDL_CreateWindow("fruitring (probe)", 0, 0, 16, 16, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  if (!w) return {};
  std::string name;
  if (SDL_GLContext ctx = SDL_GL_CreateContext(w)) {
    using GetString = const unsigned char* (*)(unsigned);
    constexpr unsigned kGlRenderer = 0x1F01;
    if (auto get = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString")))
      if (const unsigned char* s = get(kGlRenderer)) name = reinterpret_cast<const char*>(s);
    SDL_GL_DeleteContext(ctx);
  }
  SDL_DestroyWindow(w);
  return name;
}

// The last probe's answer is kept here: a start takes it at once and the probe that runs beside
// it keeps it current for the next start (a changed graphics stack costs one start, not a wrong
// picture: the renderer falls back by itself where the one chosen cannot be made).
std::string kept_answer_file() {
  const char* x = std::getenv("XDG_CACHE_HOME");
  const char* h = std::getenv("HOME");
  if (x && *x == '/') return std::string(x) + "/fruitring/opengl-renderer";
  if (h && *h) return std::string(h) + "/.cache/fruitring/opengl-renderer";
  return {};
}

constexpr char kNoOpenGl[] = "(none)";

std::optional<std::string> read_kept_answer(const std::string& file) {
  if (file.empty()) return std::nullopt;
  std::ifstream in(file);
  std::string line;
  if (!std::getline(in, line) || line.empty()) return std::nullopt;
  return line == kNoOpenGl ? std::string() : line;
}

void keep_answer(const std::string& file, const std::string& gl) {
  if (file.empty() || gl.find('\n') != std::string::npos) return;
  const std::string tmp = file + ".tmp";
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(file).parent_path(), ec);
  {
    std::ofstream out(tmp, std::ios::trunc);
    out << (gl.empty() ? kNoOpenGl : gl) << '\n';
    if (!out) return;
  }
  std::filesystem::rename(tmp, file, ec);
}

}  // namespace

bool is_software_rasteriser(const std::string& gl_renderer) {
  std::string s = gl_renderer;
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const char* soft : {"llvmpipe", "softpipe", "swrast", "software rasterizer"})
    if (s.find(soft) != std::string::npos) return true;
  return false;
}

RendererProbe::RendererProbe(const std::string& setting) : setting_(setting) {
  if (setting_ != "auto") return;
  const std::string kept_file = kept_answer_file();
  kept_ = read_kept_answer(kept_file);
  int fds[2];
  if (pipe(fds) != 0) return;
  pid_ = fork();
  if (pid_ == 0) {
    close(fds[0]);
    signal(SIGPIPE, SIG_IGN);  // a game that has ended already still gets the answer kept
    std::string name;
    if (SDL_Init(SDL_INIT_VIDEO) == 0) name = probe_gl_renderer();
    for (std::size_t done = 0; done < name.size();) {
      const ssize_t n = write(fds[1], name.data() + done, name.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    close(fds[1]);  // the answer is complete: the game need not wait for the child's exit
    if (!kept_ || *kept_ != name) keep_answer(kept_file, name);
    _exit(0);  // nothing of the game's to tidy up in the child
  }
  close(fds[1]);
  if (pid_ < 0) {
    close(fds[0]);
    return;
  }
  fd_ = fds[0];
}

RendererProbe::~RendererProbe() {
  if (fd_ >= 0) close(fd_);
  if (pid_ > 0) waitpid(pid_, nullptr, 0);
}

RendererChoice RendererProbe::choose() {
  RendererChoice c;
  const std::string& setting = setting_;
  if (setting == "software") {
    c.software = true;
    c.why = "software (the renderer setting)";
  } else if (setting == "gpu") {
    c.why = "gpu (the renderer setting)";
  } else {
    std::string gl;
    if (kept_) {
      gl = *kept_;  // the probe goes on beside the game and keeps its answer for the next start
    } else {
      char buf[256];
      ssize_t n = 0;
      while (fd_ >= 0 && (n = read(fd_, buf, sizeof buf)) > 0)
        gl.append(buf, static_cast<std::size_t>(n));
      if (fd_ >= 0) close(fd_);
      fd_ = -1;
      if (pid_ > 0) waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
    if (gl.empty()) {
      c.software = true;
      c.why = "software (no OpenGL)";
    } else if (is_software_rasteriser(gl)) {
      c.software = true;
      c.why = "software (OpenGL is only a software rasteriser: " + gl + ")";
    } else {
      c.why = "gpu (" + gl + ")";
    }
  }
  // The window's pixels go to the display straight, not through an OpenGL texture.
  if (c.software) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  return c;
}

long ms_since_process_start() {
  std::ifstream in("/proc/self/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The fields after the command name (which may hold spaces) end with ')'; the start time is the
  // 22nd field, the 20th after it.
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream rest(stat.substr(close + 2));
  std::string field;
  for (int i = 3; i < 22 && rest >> field;) ++i;
  unsigned long long start_ticks = 0;
  if (!(rest >> start_ticks)) return -1;
  timespec now{};
  clock_gettime(CLOCK_BOOTTIME, &now);
  const long ticks = sysconf(_SC_CLK_TCK);
  const long long start_ms = static_cast<long long>(start_ticks) * 1000 / (ticks > 0 ? ticks : 100);
  const long long now_ms = static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
  return static_cast<long>(now_ms - start_ms);
}

}  // namespace fr::sdl
