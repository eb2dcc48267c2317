/*
 * Builds the --help text from hand-broken literals, lists drawn from the format table and values
 * asked for at run time. OfFormats picks table rows and turns them into words, Listed joins the
 * words into a phrase, and Wrapped breaks a finished paragraph into lines; HelpText then strings
 * the pieces together. CarriedMetadataText returns its paragraph unbroken, and FormatsParagraph
 * passes it through Wrapped with the rest. A row added to the table shows up in the lists by
 * itself, while facts spelled out in the literals have to be changed by hand.
 */
#include "relief/help_text.h"

#include <algorithm>
#include <sstream>
#include <utility>
#include <vector>

#include "host/plugin_module.h"
#include "relief/batch/batch_run.h"
#include "relief/codecs/format_table.h"
#include "relief/picture/filter_picture.h"

namespace {

// The help text's width, in columns.
constexpr size_t kHelpWidth = 80;

// "a, b and c" with `last` " and ".
std::string Listed(const std::vector<std::string>& items, const char* last) {
  std::string list;
  for (size_t i = 0; i < items.size(); ++i) {
    // The separator goes before each item but the first, and `last` replaces the comma only before
    // the final one. For three items, i = 1 compares 2 with 3 and adds a comma, i = 2 compares 3
    // with 3 and adds `last`. A single item comes back bare, and no items give an empty string,
    // which CarriedMetadataText tests for.
    if (i > 0) list += i + 1 == items.size() ? last : ", ";
    list += items[i];
  }
  return list;
}

// What `take` says of each format `keep` chooses, in the table's order.
template <typename Keep, typename Take>
std::vector<std::string> OfFormats(Keep keep, Take take) {
  std::vector<std::string> items;
  for (const FormatRow& row : FormatTable()) {
    // `take` runs only on rows `keep` accepted, so it may rely on what `keep` tested. Items keep
    // the row order, so two calls that choose the same rows with the same `take` give equal lists;
    // CarriedMetadataText needs that to compare them as text.
    if (keep(row)) items.push_back(take(row));
  }
  return items;
}

// An empty `writes` marks a format that is read but not written: FormatsParagraph names such a row
// among those it reads and leaves it out of those it writes.
bool Written(const FormatRow& row) {
  return !row.writes.empty();
}

}  // namespace

std::string FormatValues() {
  // Indexing writes[0] is valid because Written has already turned away rows with an empty list.
  // substr(1) drops the leading dot, so ".png" becomes "png". The order of a row's extensions
  // matters here: putting another one first changes the value the help offers for --format.
  return Listed(OfFormats(Written, [](const FormatRow& row) { return row.writes[0].substr(1); }),
                " or ");
}

namespace {

// `first` followed by `text` broken at its spaces into lines of at most kHelpWidth columns,
// the lines after the first indented as wide as `first`.
std::string Wrapped(const std::string& first, const std::string& text) {
  std::string wrapped;
  // `first` goes in as it is, trailing spaces included, since only `text` is split into words.
  // Those spaces put an option's description in its column, and the length of `first` sets the
  // indent of the lines below. An empty `first` gives a plain paragraph.
  std::string line = first;
  bool lineHasWords = false;
  // Extraction with >> takes a run of white space as one break, so double spaces and line ends
  // inside `text` do not survive.
  std::istringstream words(text);
  for (std::string word; words >> word;) {
    // The 1 stands for the space before the word: a line of 74 still takes a word of 5, as 74 + 1
    // + 5 = 80, but breaks before a word of 6. Without lineHasWords, a word too long for the width
    // would first push out a line holding nothing but `first` or the indent; with it, the word is
    // placed there and runs over. Lengths are in bytes, which equal columns for ASCII text.
    if (lineHasWords && line.size() + 1 + word.size() > kHelpWidth) {
      wrapped += line + "\n";
      line = std::string(first.size(), ' ');
      lineHasWords = false;
    }
    // No space is added after `first` or the indent, as both already end where the words begin.
    if (lineHasWords) line += ' ';
    line += word;
    lineHasWords = true;
  }
  // The line still being filled is added here, as the loop moves a line out only when another word
  // follows. The result therefore ends in a line end, even for an empty `text`, which gives
  // `first` alone.
  return wrapped + line + "\n";
}

}  // namespace

// The table says which kinds each format carries; this turns it round to say which formats each
// kind goes into, then folds neighbouring kinds with the same answer into one phrase.
std::string CarriedMetadataText() {
  // Kinds that go into the same formats are named together, in MetadataKinds' order.
  std::vector<std::pair<std::vector<std::string>, std::string>> groups;
  for (const MetadataKindRow& kind : MetadataKinds()) {
    const std::string formats =
        Listed(OfFormats(
                   [&kind](const FormatRow& row) {
                     // A format that is only read is left out even if its row lists the kind,
                     // since the sentence is about what OUTPUT can store.
                     return Written(row) && std::find(row.carries.begin(), row.carries.end(),
                                                      kind.kind) != row.carries.end();
                   },
                   [](const FormatRow& row) { return std::string(row.name); }),
               " and ");
    // A kind that no written format carries would read as "into" with nothing after it. Skipping
    // it before the comparison below also keeps it from parting two neighbours that belong
    // together.
    if (formats.empty()) continue;
    // Only the last group is compared. With kinds A and B going into "X and Y" and C into "X", the
    // groups are {A, B} and {C}, and the text reads "A and B into X and Y; C into X". If a fourth
    // kind went into "X and Y" again, it would open a group of its own, which keeps the kinds in
    // their order.
    if (groups.empty() || groups.back().second != formats) groups.push_back({{}, formats});
    groups.back().first.push_back(kind.name);
  }
  std::string carried;
  for (const auto& [kinds, formats] : groups) {
    // The right side is worked out before `carried` grows, so the first group sees it empty and
    // gets no semicolon.
    carried += (carried.empty() ? "" : "; ") + Listed(kinds, " and ") + " into " + formats;
  }
  std::vector<std::string> system;
  // Taken from kSystemCarries and not from the rows' `carries`, so a kind added to a row does not
  // appear in the Windows sentence unless it is added there too.
  for (const MetadataKind kind : kSystemCarries) system.push_back(MetadataKindRowOf(kind).name);
  return "What the picture carries goes with it where OUTPUT's format stores it: " + carried +
         ". On Windows the formats the system's imaging component writes carry only " +
         Listed(system, " and ") + ", as far as it stores them.";
}

namespace {

std::string FormatsParagraph() {
  const auto name = [](const FormatRow& row) { return std::string(row.name); };
  const auto all = [](const FormatRow&) { return true; };
  const std::string read = Listed(OfFormats(all, name), " and ");
  // The test is for rows not coded by Us, so a further CodedBy value would be listed as the
  // system's unless this condition is changed.
  const std::string system = Listed(
      OfFormats([](const FormatRow& row) { return row.codedBy != CodedBy::Us; }, name), " and ");
  // A list of lists: a row's extensions are joined by " or ", and the rows by a comma even before
  // the last. Rows with {.jpg, .jpeg} and {.png} give ".jpg or .jpeg, .png".
  const std::string written = Listed(
      OfFormats(Written, [](const FormatRow& row) { return Listed(row.writes, " or "); }), ", ");
  const std::string noAlpha = Listed(
      OfFormats([](const FormatRow& row) { return Written(row) && row.alpha == Alpha::Dropped; },
                name),
      " and ");
  // The paragraph is joined first and wrapped afterwards, so the lists may grow or shrink and the
  // text flows round them. Each literal must bring its own space where it meets a list, because
  // joining adds none.
  return Wrapped(
      "", "Reads " + read +
              " (of an animated GIF or WebP, its first frame; PNM plain or raw), whatever "
              "INPUT's name; on "
              "Windows " +
              system +
              " come through the system's imaging component, as far as "
              "it has their codecs. Writes by OUTPUT's extension: " +
              written +
              " (PNM as binary P6). Alpha is kept unchanged where the format stores it and "
              "dropped in " +
              noAlpha + "; grey pictures come out as RGB. " + CarriedMetadataText() +
              " Nothing goes that shows the original (thumbnails, a phone's original picture); "
              "an AVIF or HEIC that names its colours (Display P3, BT.2020) rather than "
              "carrying a profile gets one made for them. What a format cannot hold is said in "
              "a line on stderr. A picture stored with an EXIF orientation is turned upright "
              "first, so the light falls from the corner chosen on the picture as it is seen; "
              "HEIF and JPEG XL pictures are turned by their own rotation, mirror and crop, and "
              "their EXIF orientation is not applied again. OUTPUT's EXIF and XMP then say "
              "upright, give its true size, and keep no thumbnail.");
}

}  // namespace

// The default quality, job count, thread count, plug-in path and size limits are asked for here
// rather than written out, so a changed default reaches the help without an edit.
// DefaultEncoderThreads is asked for a single job, to match the wording about the machine's cores.
std::string HelpText() {
  // Neighbouring literals are joined at compile time, so + is needed only where a std::string
  // comes in; two literals with + between them would not compile. Text ahead of a Wrapped call
  // must end in a line end, because Wrapped counts its columns from the start of a line. The
  // literal lines are not wrapped, so their breaks and indents are kept by hand.
  return "Usage: relief [options] INPUT OUTPUT\n"
         "       relief [options] --output-dir DIR INPUT...\n"
         "       relief [options] --suffix TEXT INPUT...\n"
         "       relief --options --settings-dir DIR\n"
         "Applies the \"Relief\" filter plug-in to the picture INPUT and writes the result to\n"
         "OUTPUT, driving the plug-in through its exports as an image application does. INPUT -\n"
         "reads the picture from standard input; OUTPUT - writes it to standard output, in\n"
         "the --format that then must be given.\n"
         "\n" +
         FormatsParagraph() +
         "\n"
         "Options:\n"
         "  --direction ul-lr|lr-ul  the relief's direction: ul-lr is \"UpperLeft->LowerRight\",\n"
         "                           lr-ul is \"LowerRight->UpperLeft\"\n"
         "  --gray, --grey           reduce the relief to grey\n"
         "  --color, --colour        keep the relief's colours (of these and the two above,\n"
         "                           the last one given counts)\n"
         "  --settings-dir DIR       start from the choice stored in DIR's zy_rlf.dat; the two\n"
         "                           options above override it for this run. DIR is only read.\n"
         "                           Without it, the plug-in's defaults (lr-ul, grey) apply,\n"
         "                           overridden by the options above.\n"
         "  --plugin PATH            the plug-in module to load\n"
         "                           (default: " +
         DefaultPluginPath() +
         ")\n"
         "  --quality N              JPEG, WebP, AVIF and JPEG XL quality, 1 to 100 (default " +
         std::to_string(WriteOptions().quality) +
         ";\n"
         "                           100 is lossless WebP and JPEG XL)\n"
         "  --no-auto-orient         filter the rows in the order stored, ignoring the EXIF\n"
         "                           orientation (OUTPUT's EXIF keeps it)\n"
         "  --strip                  leave out EXIF, XMP, IPTC and comments; the ICC profile,\n"
         "                           which defines the colours, and the resolution stay\n"
         "  --force                  replace OUTPUT if it exists\n"
         "  --skip-existing          leave an existing OUTPUT as it is and count it as skipped,\n"
         "                           one another run puts in place meanwhile too (without this\n"
         "                           or --force, an existing OUTPUT fails)\n"
         "  --dry-run                print \"INPUT -> OUTPUT\" for each picture, and the skips\n"
         "                           and failures it would meet; write nothing, load no plug-in\n"
         "  -o, --output-dir DIR     filter every INPUT (pictures, or folders of them) into DIR\n"
         "                           under its own name; DIR is made if it is missing. Each\n"
         "                           failure is one line and the others go on; a summary ends\n"
         "                           the run (unless -q and nothing failed)\n"
         "  --suffix TEXT            a batch whose outputs are named after their inputs' base\n"
         "                           names plus TEXT (IMG_1.jpg -> IMG_1_relief.jpg with\n"
         "                           _relief), beside each input, or inside DIR with -o; an\n"
         "                           INPUT that is another's output, or ends in TEXT beside its\n"
         "                           original, is an earlier output and skipped\n"
         "  --parents                with -o: each INPUT named keeps its path as given under DIR\n"
         "                           (photos/a/IMG_1.jpg -> DIR/photos/a/IMG_1.jpg), as cp\n"
         "                           --parents does\n"
         "  --files-from FILE        with -o or --suffix: more INPUTs, one a line, read from\n"
         "                           FILE (- for standard input)\n"
         "  -0, --null               the names in --files-from's FILE end in zero bytes, as\n"
         "                           find -print0 writes them\n" +
         Wrapped("  --format TYPE            ", "with -o or --suffix: write every picture as " +
                                                    FormatValues() +
                                                    " (default: its input's type, or png); with "
                                                    "- as OUTPUT, the type written to standard "
                                                    "output") +
         "  -r, --recursive          in a batch: take the subfolders of a folder too, mirrored\n"
         "                           under DIR (files that are no pictures, links to folders\n"
         "                           and DIR itself are skipped)\n"
         "  -j, --jobs N             in a batch: filter up to N pictures at once, each in a\n"
         "                           process of its own (default: " +
         std::to_string(DefaultBatchJobs()) + " here, one a core)\n" +
         Wrapped("  --threads N              ",
                 "the threads each picture takes: with 2 or more it is read, filtered and "
                 "written on three threads at once, JPEG, PNG and TIFF are compressed on up to "
                 "N more, and JPEG restart intervals and TIFF strips decoded on a quarter of N, "
                 "at least 2; with 1 all of it runs on one thread, JPEG has no restart markers "
                 "and PNG is deflated in one go (default: the machine's " +
                     std::to_string(DefaultEncoderThreads(1)) +
                     " cores, shared among a batch's jobs, at least one each). On Windows the "
                     "system's codecs decode and encode on threads of their own") +
         "  -q, --quiet              no progress bar (one is drawn only when stderr is a\n"
         "                           terminal; in a batch it tells the pictures done of all,\n"
         "                           the one begun last and, once it can, the time left)\n"
         "  -v, --verbose            name each file a batch skips and why, and what read each\n"
         "                           picture\n"
         "  --options                with --settings-dir DIR alone: edit DIR's stored choice in\n"
         "                           the plug-in's own dialog (Windows only)\n"
         "  -h, --help               show this text and stop\n"
         "  -V, --version            show the version and stop\n"
         "Short options bundle (-rq, -qo DIR, -j4); a long option's value follows it after a\n"
         "space or '=' (--jobs 4, --jobs=4); -- ends the options. An unknown option is named\n"
         "with the nearest known one.\n"
         "\n" +
         Wrapped("", "Limits: the writers' own (" + WriterSideLimits() +
                         " pixels a side), and at most " + std::to_string(kMaxPictureSide) +
                         " pixels a side in any format; the plug-in itself takes rows up to " +
                         std::to_string(kMaxPluginWidth) + " pixels wide.") +
         "Memory: the picture streams through, decoded ahead of the plug-in and encoded behind\n"
         "it, so a few rows are held whatever the height. The whole picture is held for an\n"
         "interlaced PNG, a progressive JPEG, a WebP, a HEIC, AVIF or JPEG XL (these\n"
         "libheif and libjxl decode whole pictures, not tile by tile nor a row at a time),\n"
         "and an orientation of 3 to 8 (all but upright and mirrored; none with\n"
         "--no-auto-orient), the last in a temporary file beyond 100 MB. A WebP, AVIF or\n"
         "JPEG XL OUTPUT is held whole, as their encoders take whole pictures.\n"
         "\n"
         "OUTPUT is written beside itself, nameless where the file system allows (else as\n"
         ".relief-XXXXXX.tmp, which Windows deletes should the run be killed), and moved into\n"
         "place only when complete; an interrupted run leaves nothing behind; INPUT is never\n"
         "changed.\n"
         "Exit status: 0 done (outputs skipped included); 1 bad input or a failed run, with one\n"
         "line on stderr naming the file and the cause (a closed standard output too), and\n"
         "OUTPUT untouched; 2 wrong usage.\n";
}
