// Writes the program icon as a 16-colour .ico file: make_icon OUTPUT
#include <cstdint>
#include <fstream>
#include <vector>

#include "program_icon.h"

namespace {

void Put16(std::vector<std::uint8_t>& out, unsigned v) {
  out.push_back(v & 0xFF);
  out.push_back((v >> 8) & 0xFF);
}

void Put32(std::vector<std::uint8_t>& out, unsigned v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// The 16-colour palette as blue, green, red; index 12 is pure blue.
constexpr std::uint8_t kPalette[16][3] = {
    {0, 0, 0},     {0, 0, 128},     {0, 128, 0},     {0, 128, 128},  {128, 0, 0}, {128, 0, 128},
    {128, 128, 0}, {192, 192, 192}, {128, 128, 128}, {0, 0, 255},    {0, 255, 0}, {0, 255, 255},
    {255, 0, 0},   {255, 0, 255},   {255, 255, 0},   {255, 255, 255}};
constexpr std::uint8_t kBlue = 12;

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 1;
  constexpr int n = halvo::res::kIconSize;
  const auto mask = halvo::res::ProgramIconMask();
  constexpr unsigned kXorBytes = n * n / 2;  // 4 bits a pixel, rows already 4-byte aligned
  constexpr unsigned kAndBytes = n * n / 8;  // 1 bit a pixel, rows of 4 bytes
  constexpr unsigned kImageBytes = 40 + 16 * 4 + kXorBytes + kAndBytes;

  std::vector<std::uint8_t> out;
  Put16(out, 0);  // ICONDIR
  Put16(out, 1);
  Put16(out, 1);
  out.insert(out.end(), {n, n, 16, 0});  // ICONDIRENTRY
  Put16(out, 1);
  Put16(out, 4);
  Put32(out, kImageBytes);
  Put32(out, 6 + 16);
  Put32(out, 40);  // BITMAPINFOHEADER, height doubled for the mask
  Put32(out, n);
  Put32(out, 2 * n);
  Put16(out, 1);
  Put16(out, 4);
  for (int i = 0; i < 6; ++i) Put32(out, 0);
  for (const auto& c : kPalette) out.insert(out.end(), {c[0], c[1], c[2], 0});
  for (int row = n - 1; row >= 0; --row) {  // bottom-up
    for (int column = 0; column < n; column += 2) {
      const std::uint8_t hi = mask[row][column] ? kBlue : 0;
      const std::uint8_t lo = mask[row][column + 1] ? kBlue : 0;
      out.push_back(static_cast<std::uint8_t>(hi << 4 | lo));
    }
  }
  for (int row = n - 1; row >= 0; --row) {  // transparent where no circle passes
    for (int column = 0; column < n; column += 8) {
      std::uint8_t bits = 0;
      for (int b = 0; b < 8; ++b) {
        if (!mask[row][column + b]) bits |= static_cast<std::uint8_t>(0x80 >> b);
      }
      out.push_back(bits);
    }
  }
  std::ofstream(argv[1], std::ios::binary)
      .write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
  return 0;
}
