// geospan map: the pictures looked at as a person sees them. The PNG is
// read back (cairo) and its pixels checked at positions projected here
// through PROJ and GeographicLib on their own: the endpoints' dots, the
// routes' geodesic midpoints, nothing across the middle for routes over
// the 180th meridian. The SVG is checked by xmllint, by rsvg-convert
// (the same picture as the PNG) and by headless Chromium (its screenshot);
// those tests skip when the tool is missing. Then the bad input.
#include <cairo.h>
#include <proj.h>

#include <GeographicLib/Geodesic.hpp>
#include <GeographicLib/GeodesicLine.hpp>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "app/geodesic.h"
#include "services/data/dat_format.h"
#include "tests/app/cli_test_util.h"

namespace {

using namespace cli_test;

constexpr int kWidth = 1600;  // the default width

// Channels are ints rather than bytes, so that the subtractions in near() can go below zero before
// std::abs is taken.
struct Rgb {
  int r = 0, g = 0, b = 0;
};

// Compares channel by channel with the limit included: at tolerance 2 a red of 218 passes for a
// land red of 216, and 219 does not, however well green and blue agree.
bool near(Rgb a, Rgb b, int tolerance) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
         std::abs(a.b - b.b) <= tolerance;
}

// The map's colours as a person would name them.
const Rgb kLand{216, 210, 192}, kOcean{232, 240, 246}, kDot{27, 42, 58};
// Red must be strong while green and blue are both weak. Land and sea fail on green (210 and 240)
// and a dot fails on red (27). A smoothed edge pixel counts only while its green and blue stay
// under 120.
bool is_route(Rgb c) { return c.r > 140 && c.g < 120 && c.b < 120; }

// A PNG file read back.
class Image {
 public:
  // On a missing or broken file cairo returns a surface in an error state, not a null pointer, so
  // construction always succeeds. Callers must ask ok() before they read pixels.
  explicit Image(const std::string& path)
      : s_(cairo_image_surface_create_from_png(path.c_str()), cairo_surface_destroy) {}
  bool ok() const { return cairo_surface_status(s_.get()) == CAIRO_STATUS_SUCCESS; }
  int width() const { return cairo_image_surface_get_width(s_.get()); }
  int height() const { return cairo_image_surface_get_height(s_.get()); }
  // No bounds check here: x and y must lie inside the picture. The row is found in bytes, because
  // the stride may be longer than four bytes times the width, and only then indexed as 32-bit
  // pixels.
  Rgb at(int x, int y) const {
    const unsigned char* row = cairo_image_surface_get_data(s_.get()) +
                               static_cast<size_t>(y) * cairo_image_surface_get_stride(s_.get());
    // Red sits in bits 16 to 23, green in 8 to 15 and blue in 0 to 7 of the word, whatever the
    // machine's byte order: 0xFFD8D2C0 gives 216, 210, 192. The top byte is dropped.
    const uint32_t v = reinterpret_cast<const uint32_t*>(row)[x];
    return {int(v >> 16 & 255), int(v >> 8 & 255), int(v & 255)};
  }
  // Whether a pixel within `radius` of (x, y) passes `test`.
  template <class Test>
  bool any_near(double x, double y, int radius, Test test) const {
    // Searches a square with its corners, 2 * radius + 1 pixels a side: radius 1 looks at nine
    // pixels.
    for (int dy = -radius; dy <= radius; ++dy)
      for (int dx = -radius; dx <= radius; ++dx) {
        // floor, not a plain cast: a position of -0.5 must become pixel -1 and be skipped below,
        // where a cast would turn it into 0.
        const int px = int(std::floor(x)) + dx, py = int(std::floor(y)) + dy;
        if (px >= 0 && py >= 0 && px < width() && py < height() && test(at(px, py))) return true;
      }
    return false;
  }

 private:
  std::unique_ptr<cairo_surface_t, void (*)(cairo_surface_t*)> s_;
};

// Where a position lies on the world map `width` pixels wide: Equal Earth
// on WGS84, the map as wide as the equator and as high as from pole to pole.
class WorldPixels {
 public:
  // The order matters: plane() needs pj_, and scale_ needs left_. left_ is negative, so the
  // divisor is the whole length of the projected equator, and scale_ is pixels per projected
  // metre.
  explicit WorldPixels(int width) : width_(width) {
    context_ = proj_context_create();
    pj_ = proj_create(context_, "+proj=eqearth +ellps=WGS84");
    left_ = plane(-180, 0).x;
    top_ = plane(0, 90).y;
    scale_ = width / (plane(180, 0).x - left_);
  }
  ~WorldPixels() {
    // The projection goes before the context it was created in.
    proj_destroy(pj_);
    proj_context_destroy(context_);
  }
  // The projection is symmetric about the equator, so the full height is twice the distance from
  // the equator to the pole line. Rounding to the nearest pixel is what the tests expect of the
  // picture's own height.
  int height() const { return int(std::lround(2 * top_ * scale_)); }
  // A projection made from a bare +proj string takes longitude first and in radians, and gives
  // metres east and north of the map's centre.
  PJ_XY plane(double lon, double lat) const {
    return proj_trans(pj_, PJ_FWD, proj_coord(proj_torad(lon), proj_torad(lat), 0, 0)).xy;
  }
  // Projected y grows northwards but pixel rows grow downwards, hence top_ minus y. With a width
  // of 1600, longitude 180 west on the equator is at x = 0 and longitude 0 at x = 800.
  PJ_XY pixel(double lon, double lat) const {
    const PJ_XY p = plane(lon, lat);
    return {(p.x - left_) * scale_, (top_ - p.y) * scale_};
  }

 private:
  int width_;
  PJ_CONTEXT* context_;
  PJ* pj_;
  double left_, top_, scale_;
};

// Degrees and minutes as the data file's records take them. The sign is carried by the degrees
// alone and the minutes are never negative.
struct Place {
  const char* name;
  int lat, lm, lon, lnm;
  // Minutes move away from zero with the sign of the degrees: -18 and 8 give -18.133, not -17.867.
  // Zero degrees counts as positive, so 0 and 7 is +0.117.
  double lat_deg() const { return lat + (lat < 0 ? -lm : lm) / 60.0; }
  double lon_deg() const { return lon + (lon < 0 ? -lnm : lnm) / 60.0; }
};

// The pairs drawn from these are chosen for their routes. The last two places share latitude 80
// and lie 170 degrees of longitude apart, so the shortest way between them runs close to the pole,
// not along the parallel.
const Place kLondon{"London", 51, 30, 0, 7}, kNewYork{"New York", 40, 42, -74, 0},
    kTokyo{"Tokyo", 35, 41, 139, 41}, kHonolulu{"Honolulu", 21, 18, -157, 51},
    kFiji{"Fiji", -18, 8, 178, 25}, kSamoa{"Samoa", -13, 50, -171, 45},
    kAnchorage{"Anchorage", 61, 13, -149, 54}, kKamchatka{"Kamchatka", 53, 1, 158, 39},
    kAuckland{"Auckland", -36, 51, 174, 46}, kLosAngeles{"Los Angeles", 34, 3, -118, 15},
    kParis{"Paris", 48, 51, 2, 21}, kCapeTown{"Cape Town", -33, 55, 18, 25},
    kSvalbard{"Svalbard", 80, 0, 0, 0}, kFranzJosef{"Franz Josef", 80, 0, 170, 0};

// The middle of the pair's WGS84 geodesic.
geodesic::Point midpoint(const Place& a, const Place& b) {
  // Averaging the coordinates would not do. For Tokyo and Honolulu the mean longitude is about -9,
  // in the Atlantic, while the route crosses the Pacific. Half the length along the solved line
  // gives the true middle, with a longitude within -180 to 180 as WorldPixels needs.
  const GeographicLib::GeodesicLine line = GeographicLib::Geodesic::WGS84().InverseLine(
      a.lat_deg(), a.lon_deg(), b.lat_deg(), b.lon_deg());
  geodesic::Point mid;
  line.Position(line.Distance() / 2, mid.lat, mid.lon);
  return mid;
}

// The shell looks the name up on PATH and its exit status is the answer. The name goes into the
// command unquoted, so it must be a plain word.
bool have(const char* program) {
  return std::system(("command -v " + std::string(program) + " >/dev/null 2>&1").c_str()) == 0;
}

class MapTest : public CliTest {
 protected:
  void add_pair(const Place& a, const Place& b) {
    add(a.name, a.lat, a.lm, a.lon, a.lnm, b.name, b.lat, b.lm, b.lon, b.lnm);
  }
  // `geospan map args...`, which must succeed.
  void draw(std::initializer_list<std::string> args) {
    // ASSERT_EQ leaves only this helper, not the test that called it. A test therefore goes on
    // after a failed draw and has to check the picture itself.
    const Result r = cli(args);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
  }
  // Adds to whatever DIST already holds, so a caller wanting these pairs alone must start from an
  // empty file. The file is closed before the command runs, since the command opens it for itself.
  Image png_of(std::initializer_list<std::pair<Place, Place>> pairs) {
    for (const auto& [a, b] : pairs) add_pair(a, b);
    close();
    draw({"map", "m.png"});
    return Image("m.png");
  }
};

TEST_F(MapTest, PngHasTheEndpointsDotsAndTheRoutesThroughTheirGeodesicMidpoints) {
  const Image png = png_of({{kLondon, kNewYork}, {kParis, kCapeTown}});
  ASSERT_TRUE(png.ok());
  const WorldPixels world(kWidth);
  ASSERT_EQ(png.width(), kWidth);
  ASSERT_EQ(png.height(), world.height());
  for (const Place& p : {kLondon, kNewYork, kParis, kCapeTown}) {
    SCOPED_TRACE(p.name);
    const PJ_XY at = world.pixel(p.lon_deg(), p.lat_deg());
    // The route ends at this same pixel, so this also shows that the dot is painted over the line:
    // with the line on top the pixel would be red.
    EXPECT_TRUE(near(png.at(int(at.x), int(at.y)), kDot, 20));
  }
  for (auto [a, b] : {std::pair{kLondon, kNewYork}, std::pair{kParis, kCapeTown}}) {
    SCOPED_TRACE(a.name);
    const geodesic::Point mid = midpoint(a, b);
    const PJ_XY at = world.pixel(mid.lon, mid.lat);
    // One pixel of slack each way allows for rounding and for smoothing at the edge of a thin
    // line.
    EXPECT_TRUE(png.any_near(at.x, at.y, 1, is_route));
  }
  // Land, sea and no route where none goes: the middle of Africa, the
  // South Pacific.
  const PJ_XY africa = world.pixel(22, 5), pacific = world.pixel(-130, -40);
  EXPECT_TRUE(near(png.at(int(africa.x), int(africa.y)), kLand, 2));
  EXPECT_TRUE(near(png.at(int(pacific.x), int(pacific.y)), kOcean, 2));
}

// Each pair alone on a map: the route passes its geodesic midpoint, and one
// across the 180th meridian is two pieces at the map's sides with nothing
// of it in the middle half.
TEST_F(MapTest, RoutesOverThe180thMeridianOrNearAPoleAreDrawnAsTheyGo) {
  struct Case {
    Place a, b;
    bool over_180;
  };
  const Case cases[] = {
      {kTokyo, kHonolulu, true},      {kHonolulu, kTokyo, true},
      {kFiji, kSamoa, true},          {kAnchorage, kKamchatka, true},
      {kAuckland, kLosAngeles, true}, {kSvalbard, kFranzJosef, false},
      {kLondon, kTokyo, false},
  };
  const WorldPixels world(kWidth);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a.name) + " to " + c.b.name);
    // png_of() adds to the existing file, so without this reset the routes of earlier cases would
    // stay on the map and be counted with this one. The key files go together with the data file
    // they index.
    data::CLOSE(DIST);
    std::remove("DIST.DAT");
    std::remove("DIST.K01");
    std::remove("DIST.K02");
    const Image png = png_of({{c.a, c.b}});
    ASSERT_TRUE(png.ok());
    const geodesic::Point mid = midpoint(c.a, c.b);
    const PJ_XY at = world.pixel(mid.lon, mid.lat);
    EXPECT_TRUE(png.any_near(at.x, at.y, 1, is_route));
    if (!c.over_180) continue;
    // With a width of 1600 the middle is x from 401 to 1199. A route joined straight across the
    // map instead of being split at the 180th meridian would leave pixels there. The count at the
    // sides guards against passing on a map with no route at all.
    int middle = 0, sides = 0;
    for (int y = 0; y < png.height(); ++y)
      for (int x = 0; x < png.width(); ++x)
        if (is_route(png.at(x, y))) ++(x > png.width() / 4 && x < png.width() * 3 / 4 ? middle : sides);
    EXPECT_EQ(middle, 0);
    EXPECT_GT(sides, 20);
  }
}

TEST_F(MapTest, SvgIsXmlWithATitleARouteAndTheCountAndRendersAsThePng) {
  // The first name holds the characters XML must escape. Byte 0x81 is the u with two dots in code
  // page 437, and the title has to carry it as Unicode.
  add("A&B <\"C\">", 51, 30, 0, 7, "Z\x81rich", 47, 22, 8, 32);
  add_pair(kTokyo, kHonolulu);
  close();
  draw({"map", "m.svg"});
  draw({"map", "m.png"});
  const std::string svg = read_file("m.svg");
  // The expected figures come from the program's own distance code. The casts to long cut the
  // fraction off, so 776.9 would have to appear as 776.
  const distance::Held held = distance::compute({51, 30}, {0, 7}, {47, 22}, {8, 32});
  EXPECT_NE(svg.find("<title>A&amp;B &lt;&quot;C&quot;&gt; to Z\u00fcrich: " +
                     std::to_string(long(held.kilos)) + " km, " + std::to_string(long(held.miles)) +
                     " miles</title>"),
            std::string::npos);
  // Routes are counted, not pieces: the second pair is drawn in two parts and still counts once.
  EXPECT_NE(svg.find("<!-- geospan map: 2 routes -->"), std::string::npos);
  // Tokyo to Honolulu: two pieces of one path.
  const size_t title = svg.find("<title>Tokyo to Honolulu");
  ASSERT_NE(title, std::string::npos);
  // The title is nested in its path element, so the nearest "<path" before it opens that same
  // route. Each M in between starts a new piece of the line.
  const size_t path = svg.rfind("<path", title);
  EXPECT_EQ(std::count(svg.begin() + path, svg.begin() + title, 'M'), 2);

  if (!have("xmllint")) {
    std::printf("xmllint not installed (Debian: libxml2-utils): the XML check is left out\n");
  } else {
    EXPECT_EQ(std::system("xmllint --noout m.svg"), 0);
  }
  // The skip ends the test here, so the checks that need no renderer come first. A missing xmllint
  // only prints a line, so that this part is still reached.
  if (!have("rsvg-convert"))
    GTEST_SKIP() << "rsvg-convert not installed (Debian: librsvg2-bin): no SVG rendering";
  ASSERT_EQ(std::system("rsvg-convert m.svg -o rendered.png"), 0);
  const Image ours("m.png"), theirs("rendered.png");
  ASSERT_TRUE(ours.ok() && theirs.ok());
  ASSERT_EQ(theirs.width(), ours.width());
  ASSERT_EQ(theirs.height(), ours.height());
  // The same picture, but for the edges that two renderers smooth
  // differently and the glyphs of two text engines.
  size_t differ = 0;
  for (int y = 0; y < ours.height(); ++y)
    for (int x = 0; x < ours.width(); ++x) differ += !near(ours.at(x, y), theirs.at(x, y), 40);
  // Half a percent of all pixels, which at a width of 1600 is eight to a row on average. A pixel
  // counts as different once any one channel is more than 40 apart.
  EXPECT_LT(differ, size_t(ours.width()) * ours.height() / 200);
}

TEST_F(MapTest, SvgOpensInABrowserShowingTheLandAndTheRoute) {
  if (!have("chromium")) GTEST_SKIP() << "chromium not installed: no browser check";
  add_pair(kLondon, kNewYork);
  close();
  draw({"map", "m.svg"});
  const WorldPixels world(kWidth);
  // A profile inside the test's own directory keeps the browser away from the user's settings and
  // from an instance already running.
  mkdir("profile", 0700);
  // The window is exactly the map's size, so a screenshot pixel is a map pixel and WorldPixels
  // applies unchanged. Chromium will not start as root with its sandbox on, hence the extra option
  // there. timeout turns a hanging browser into a failed status.
  const std::string command =
      "timeout 120 chromium --headless --disable-gpu --disable-quic --no-first-run "
      "--disable-background-networking --disable-component-update --disable-sync "
      "--disable-dev-shm-usage "
      "--hide-scrollbars --user-data-dir=" + m_.dir() + "/profile " +
      (geteuid() == 0 ? "--no-sandbox " : "") + "--window-size=" + std::to_string(kWidth) +
      "," + std::to_string(world.height()) + " --screenshot=" + m_.dir() +
      "/shot.png file://" + m_.dir() + "/m.svg >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  const Image shot("shot.png");
  ASSERT_TRUE(shot.ok());
  ASSERT_EQ(shot.width(), kWidth);
  struct Known {
    const char* where;
    double lon, lat;
  };
  for (const Known& k : {Known{"Africa", 22, 5}, Known{"Siberia", 100, 62},
                         Known{"Brazil", -52, -8}, Known{"Australia", 134, -24}}) {
    SCOPED_TRACE(k.where);
    const PJ_XY at = world.pixel(k.lon, k.lat);
    // The tolerance is wider than the 2 used for the PNG, because the colour has passed through
    // the browser's own rendering.
    EXPECT_TRUE(near(shot.at(int(at.x), int(at.y)), kLand, 6));
  }
  const geodesic::Point mid = midpoint(kLondon, kNewYork);
  const PJ_XY at = world.pixel(mid.lon, mid.lat);
  EXPECT_TRUE(shot.any_near(at.x, at.y, 1, is_route));
}

TEST_F(MapTest, FitShowsThePairsLarge) {
  add_pair(kLondon, kParis);
  close();
  draw({"map", "--bounds", "fit", "--width", "800", "fit.svg"});
  draw({"map", "--bounds", "fit", "--width", "800", "fit.png"});
  const Image png("fit.png");
  ASSERT_TRUE(png.ok());
  EXPECT_EQ(png.width(), 800);
  // London and Paris, 4 pixels apart on the world map this wide, are a
  // good part of this one apart (the fit is at least 1000 km across): find
  // the dots.
  std::vector<std::pair<int, int>> dots;
  for (int y = 0; y < png.height(); ++y)
    for (int x = 0; x < png.width(); ++x)
      if (near(png.at(x, y), kDot, 10) && png.any_near(x, y, 1, [](Rgb c) { return is_route(c); }))
        dots.push_back({x, y});
  ASSERT_FALSE(dots.empty());
  // Both start at the far end, so the first pixel found sets them. If only one dot were found, hi
  // - lo would be no more than that dot's width and the check below would fail.
  int lo = png.width(), hi = 0;
  for (auto [x, y] : dots) lo = std::min(lo, x), hi = std::max(hi, x);
  EXPECT_GT(hi - lo, 100);
  EXPECT_NE(read_file("fit.svg").find(">London</text>"), std::string::npos);
}

TEST_F(MapTest, StandardOutputTakesEitherKind) {
  add_pair(kLondon, kParis);
  close();
  // "-" has no ending to tell the kind of picture, so an option must. It is accepted after the
  // file name here and before it in the second call.
  Result r = cli({"map", "-", "--svg"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out.substr(0, 5), "<?xml");
  r = cli({"map", "--png", "-"});
  ASSERT_EQ(r.code, 0) << r.err;
  // The eight bytes are the signature that begins every PNG file.
  EXPECT_EQ(r.out.substr(0, 8), "\x89PNG\r\n\x1a\n");
}

// A PNG is not written to a terminal (its bytes would work the terminal):
// not as the standard output, nor as a FILE that is one.
TEST_F(MapTest, PngIsNotWrittenToATerminal) {
  add_pair(kLondon, kParis);
  close();
  // A pseudo-terminal: what is written to its other end, opened below as tty, can be read from
  // master. O_NOCTTY keeps it from becoming the test's controlling terminal, and the other end can
  // be opened only after unlockpt.
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const std::string pts = ptsname(master);
  std::FILE* tty = std::fopen(pts.c_str(), "w");
  ASSERT_NE(tty, nullptr);
  // Without O_NONBLOCK the read below would wait for ever in the very case the test hopes for,
  // when nothing was written.
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  for (const std::string& file : {std::string("-"), pts}) {
    SCOPED_TRACE(file);
    // A small picture: were it written, the terminal would hold it all.
    std::vector<std::string> words = {"geospan", "map", file, "--png", "--width", "100"};
    std::vector<char*> argv;
    // argv points into the strings of words, which must stay unchanged until the run is over.
    for (std::string& w : words) argv.push_back(w.data());
    Caught out, err;
    // In the first round the standard output is the terminal. In the second it is a plain capture
    // file and the terminal is reached only by its path.
    std::FILE* to = file == "-" ? tty : out.file();
    EXPECT_EQ(cli::run(int(argv.size()), argv.data(), &m_.clock, {to, err.file()}), 1);
    EXPECT_EQ(err.text(), "geospan: a PNG is a picture, not text: it is not written to a "
                          "terminal; send it to a file or a program "
                          "(geospan map - --png > FILE.png)\n");
    // Flushed before the read, as bytes still in the stream's buffer would otherwise go unnoticed.
    std::fflush(tty);
    char buf[64];
    EXPECT_LE(read(master, buf, sizeof buf), 0);  // nothing reached the terminal
  }
  std::fclose(tty);
  ::close(master);
}

// Names of wide letters close together: each name, as wide as the font
// draws it, meets no dot and no other name. The SVG's dots and names are
// read back and each name measured in the picture's sans-serif (cairo).
TEST_F(MapTest, WideNamesKeepClearOfTheDotsAndOfEachOther) {
  // The two ends are 30 degrees of longitude apart, about 133 pixels at the equator on a map 1600
  // wide, which leaves little room for twenty wide letters from each side. The second pair lies
  // just below, so names can also collide between rows.
  add("WWWWWWWWWWWWWWWWWWWW", 10, 0, 0, 0, "MMMMMMMMMMMMMMMMMMMM", 10, 0, 30, 0);
  add("mmmmmmmmmmmmmmmmm", 5, 0, 0, 0, "Q", 5, 0, 33, 0);
  close();
  draw({"map", "m.svg"});
  const std::string svg = read_file("m.svg");
  struct Box {
    double x0, y0, x1, y1;
  };
  std::vector<Box> dots, names;
  // Both patterns rely on the order in which the SVG writes its attributes. If that changes they
  // match nothing, and the two size checks further down fail instead of the loops passing over
  // empty lists.
  const std::regex circle(R"re(<circle cx="([-0-9.]+)" cy="([-0-9.]+)" r="([0-9.]+)")re");
  const std::regex text(
      R"re(<text x="([-0-9.]+)" y="([-0-9.]+)" [^>]*font-size="([0-9.]+)"[^>]*>([^<]*)</text>)re");
  const std::sregex_iterator end;
  for (auto m = std::sregex_iterator(svg.begin(), svg.end(), circle); m != end; ++m) {
    const double x = std::stod((*m)[1]), y = std::stod((*m)[2]), r = std::stod((*m)[3]);
    dots.push_back({x - r, y - r, x + r, y + r});
  }
  // Used only for measuring: nothing is drawn, so one pixel is enough.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
  cairo_t* cr = cairo_create(surface);
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  for (auto m = std::sregex_iterator(svg.begin(), svg.end(), text); m != end; ++m) {
    const double x = std::stod((*m)[1]), y = std::stod((*m)[2]), size = std::stod((*m)[3]);
    cairo_set_font_size(cr, size);
    cairo_text_extents_t e;
    cairo_text_extents(cr, (*m)[4].str().c_str(), &e);
    // The extents are relative to the text's starting point on the baseline. y_bearing is negative
    // for ink above it, so y + y_bearing is the top: a baseline at 100 and a bearing of -9 give
    // 91.
    names.push_back({x + e.x_bearing, y + e.y_bearing, x + e.x_bearing + e.width,
                     y + e.y_bearing + e.height});
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  ASSERT_EQ(dots.size(), 4u);
  ASSERT_EQ(names.size(), 4u);
  // Strict comparisons: boxes that merely share an edge do not count as meeting.
  auto meet = [](const Box& a, const Box& b) {
    return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
  };
  for (size_t i = 0; i < names.size(); ++i) {
    for (const Box& d : dots) EXPECT_FALSE(meet(names[i], d)) << "name " << i;
    for (size_t j = i + 1; j < names.size(); ++j)
      EXPECT_FALSE(meet(names[i], names[j])) << "names " << i << " and " << j;
  }
}

TEST_F(MapTest, ManyPairsAreThinAndUnnamed) {
  // The remainders keep the minutes within 0 to 59 and the longitude within 0 to 89. Both repeat
  // together every 180 steps, so i = 0 and i = 180 add the same pair, and the count of 301 shows
  // that repeated pairs are not merged.
  for (int i = 0; i < 301; ++i) add("From", 10, i % 60, i % 90, 0, "To", -10, 0, 100, 0);
  close();
  draw({"map", "m.svg"});
  const std::string svg = read_file("m.svg");
  EXPECT_EQ(svg.find("<text"), std::string::npos);
  // Matches by prefix, so any opacity from 0.5 up to just under 0.6 is accepted.
  EXPECT_NE(svg.find("stroke-opacity=\"0.5"), std::string::npos) << svg.substr(0, 400);
  EXPECT_NE(svg.find("<!-- geospan map: 301 routes -->"), std::string::npos);
}

TEST_F(MapTest, NoPairsMakeAMapThatSaysSo) {
  add("Same", 10, 0, 10, 0, "Same", 10, 0, 10, 0);  // left out by distance
  close();
  for (const char* file : {"m.svg", "m.png"}) draw({"map", "--by", "distance", file});
  const std::string svg = read_file("m.svg");
  EXPECT_NE(svg.find(">No pairs to draw</text>"), std::string::npos);
  EXPECT_NE(svg.find("<!-- geospan map: 0 routes -->"), std::string::npos);
  const Image png("m.png");
  ASSERT_TRUE(png.ok());
  // Looks for dark lettering in a square of 13 pixels just above the centre, where the message
  // should stand. The wide tolerance admits the smoothed edges of thin letters.
  EXPECT_TRUE(png.any_near(png.width() / 2, png.height() / 2 - 5, 6,
                           [](Rgb c) { return near(c, kDot, 40); }));
}

TEST_F(MapTest, BadCommandLinesAreRefusedWithTheirReason) {
  add_pair(kLondon, kParis);
  close();
  struct Case {
    std::vector<std::string> args;
    const char* says;
  };
  // Several cases sit right at a limit: 99 is one below the least width, and 10 to 10.5 is a box
  // that is not empty but only half a degree wide. Bounds are given as west, south, east, north.
  const Case cases[] = {
      {{"map", "m.jpg"}, "map draws FILE.svg or FILE.png, not \"m.jpg\""},
      {{"map", "-"}, "map - needs --svg or --png"},
      {{"map", "m.png", "--svg"}, "map FILE ends in .png but --svg was given"},
      {{"map"}, "map needs a file name"},
      {{"map", "m.svg", "--bounds", "-190,0,10,10"}, "is outside the globe"},
      {{"map", "m.svg", "--bounds", "0,-91,10,10"}, "is outside the globe"},
      {{"map", "m.svg", "--bounds", "10,0,5,5"}, "is empty"},
      {{"map", "m.svg", "--bounds", "10,0,10.5,5"}, "is too small"},
      {{"map", "m.svg", "--bounds", "1,2,3"}, "--bounds takes WEST,SOUTH,EAST,NORTH"},
      {{"map", "m.svg", "--width", "99"}, "--width takes a number of pixels from 100"},
      {{"map", "m.svg", "--width", "12x"}, "--width takes"},
      {{"map", "m.svg", "--by", "size"}, "--by takes name or distance"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    const Result r = cli(c.args);
    // Code 2 marks a command line that was refused, as against 1 for a command that ran and
    // failed.
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
  EXPECT_FALSE(exists("m.svg") || exists("m.png") || exists("m.jpg"));
}

TEST_F(MapTest, UnwritableFileOrAFullDeviceFails) {
  add_pair(kLondon, kParis);
  close();
  Result r = cli({"map", "no/such/dir/m.png"});
  EXPECT_EQ(r.code, 1);
  // The message names m.png.tmp because the picture is first written under that name, so a failed
  // run does not touch an existing m.png.
  EXPECT_EQ(r.err, "geospan: cannot write no/such/dir/m.png.tmp: No such file or directory\n");
  for (const char* kind : {"--svg", "--png"}) {
    SCOPED_TRACE(kind);
    // /dev/full opens normally and then fails every write for lack of space, so this covers errors
    // that appear only while writing or flushing. The path has no known ending, hence the option.
    r = cli({"map", kind, "/dev/full"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("geospan: cannot write /dev/full"), std::string::npos) << r.err;
  }
}

TEST_F(MapTest, DamagedDataFileSaysWhatExportSays) {
  add("Alpha", 1, 0, 2, 0, "A", 3, 0, 4, 0);
  add("", 1, 0, 2, 0, "blank", 3, 0, 4, 0);  // read by record number
  close();
  data::DataGeometry g(DIST_DECL.record_length);
  std::string img = read_file("DIST.DAT");
  // Flips bits in one byte inside the second record. XOR with a nonzero value is sure to change
  // it, whatever it held.
  img[g.offset(2) + 10] ^= 0x55;
  write_file("DIST.DAT", img);
  const Result exported = binary({"export", "out.csv"});
  // Makes sure the export failed as intended, so that the comparisons below cannot pass because
  // both commands succeeded.
  ASSERT_EQ(exported.code, 255);
  for (const char* file : {"m.svg", "m.png"}) {
    SCOPED_TRACE(file);
    const Result r = binary({"map", file});
    EXPECT_EQ(r.code, exported.code);
    EXPECT_EQ(r.err, exported.err);
    EXPECT_FALSE(exists(file) || exists(std::string(file) + ".tmp"));
  }
}

}  // namespace
