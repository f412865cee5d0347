// Reading one line of a page with the recognition engine, as a text
// request does for each line; the benches and tools read lines the same
// way. Internal to the stand-in. Safe on any thread (each call takes an
// engine of its own).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "macshim/vision/engine.hpp"
#include "macshim/vision/page.hpp"

namespace macshim::vision::internal {

// A word the engine reads less surely than this (0 to 100) is left out of
// what a request returns: mostly an icon read as letters.
inline constexpr float kLeastWordConfidence = 20;

// What a reading says: its words, a blank between each two.
std::string TextOf(const std::vector<engine::Line>& lines);

// Line i of the page drawn alone and enlarged `scale` times, read with
// base's settings into lines, its glyph boxes in the whole picture's
// pixels. False with a message when the engine fails or is cancelled.
bool ReadLine(const page::Page& page, std::size_t i, int scale, const engine::Request& base,
              std::vector<engine::Line>& lines, std::string& why);
// Only the columns [x0, x1) of line i, read so.
bool ReadLine(const page::Page& page, std::size_t i, int scale, int x0, int x1, const engine::Request& base,
              std::vector<engine::Line>& lines, std::string& why);

// Line i as a request reads it: at its reading scale and, when that
// enlarges it, as it is too (and at the other enlargement when the engine
// is unsure of both). The reading kept is the one that leaves the fewest
// columns of the line's ink unread at its ends (a colon of two pixels
// read as it is is often left out), and of those the one the engine is
// surest of (any may take the foot of a letter for a mark of its own).
// A reading so kept that holds a word the engine does not know (but for
// one SettleRunTogetherLetters makes known) gives way to one at the other
// enlargement that holds fewer and is better ("Nanx:" three times larger
// for "Name:", twice larger, FreeSerif 11 at 1x).
// A short line, an item, then has its doubts settled (SettleDoubts).
bool ReadPageLine(const page::Page& page, std::size_t i, const engine::Request& base,
                  std::vector<engine::Line>& lines, std::string& why);

// Settles the glyphs of a reading of line i that the engine doubted (it
// gave another reading of the glyph, its rival, a confidence of 25 of 100
// or more; the same letter in the other case is no rival, as a
// case is the ink's to tell: MendCase) by reading each such word again
// alone, enlarged `factor` times, as a finer screen would show it. A glyph
// takes its rival where the larger reading's word has as many glyphs,
// reads the rival there without doubt, is no less sure of the word (but for
// a point), and the word so read is one the engine knows. Small type loses
// the detail that tells some letters apart (the crossbar of an e, for
// which the engine reads the c of Sync), and a finer picture shows it.
// But an i stays an i where its ink shows the dot over its stem, though
// the larger reading makes it an l (Mall for Mail, Carlito 15 at 1x): the
// enlarged picture smooths the row between them away.
// A word still in doubt on a line read three times enlarged or more is
// read so again twice enlarged: letters that touch in small type blur
// together so large, and twice larger keeps them apart (Sart for Sort,
// Arimo 11 at 1x).
// Glyphs without rivals (a request that asked for none) are left alone.
// False with a message when the engine fails or is cancelled.
bool SettleDoubts(const page::Page& page, std::size_t i, int factor, const engine::Request& base,
                  std::vector<engine::Line>& lines, std::string& why);

// Parts a 1 the engine read over two figures whose ink touches (Caladea's
// 7 and 1, the 7's bar running into the 1's flag: "1%" for 71%). In a
// number, a glyph read as 1 whose box is wider than high is read again
// with its word alone, at the line's reading scale, the column of least
// ink in the middle half of its box drawn blank (the three of least ink,
// in turn); that reading stands where it is one word of a number, read
// kUnsure surely at least, that reads the 1 as two figures, one of them a
// 1, and the rest as before. False with a message when the engine fails or
// is cancelled.
bool PartWideOnes(const page::Page& page, std::size_t i, const engine::Request& base,
                  std::vector<engine::Line>& lines, std::string& why);

// Parts a k the engine read over an l and the letter after it, their ink
// touching in small type ("Mik" for Mile, "Work" for World). The word is
// read again alone, at the line's reading scale, with one of the two
// columns after the l's stem drawn blank (the first columns whose firm
// ink spans three quarters of the k's rows); that reading stands where it
// is one word, read kUnsure surely at least, that reads the k as an l and
// a small letter, the rest as before, and is a word the engine knows. A
// word that is known as read is looked at only where the k shows two
// stems (TwoStems), as an l and a d do. False with a message when the
// engine fails or is cancelled.
bool PartRunTogetherK(const page::Page& page, std::size_t i, const engine::Request& base,
                      std::vector<engine::Line>& lines, std::string& why);

// Whether the glyph drawn in ink shows two stems: two stretches of columns
// whose firm ink reaches the top fifth of its rows, apart.
bool TwoStems(const page::LineImage& ink);

// Settles the words of a reading of line i that the engine does not know
// (letters alone between any signs, kLeastUnknown or more): each is read
// again alone at every enlargement, and takes the word the engine knows
// that most of those readings give, twice at least and no fewer times
// than the word as read, a few letters off it at most. Small type loses
// the detail that parts two letters (the l and the o of Reload touch, and
// read as a k), and another enlargement often shows it. So do two words
// side by side, one of them unknown, with nothing but letters between
// them, read alone together: where those readings give one word, the
// engine parted it ("Yeste may" for Yesterday). False with a message when
// the engine fails or is cancelled.
bool SettleUnknownWords(const page::Page& page, std::size_t i, const engine::Request& base,
                        std::vector<engine::Line>& lines, std::string& why);

// Makes a word the engine does not know (letters alone
// between any signs, kLeastUnknown or more) the one word it knows that
// reading a pair of letters small type runs together as the one letter it
// looks like (rn as m, l and o as k or b), or the other way, or a letter as one
// small type shows alike (g as q, E as F, f or r as t), gives: "moming" is
// "morning", "Rekad" "Reload", "Forqot" "Forgot"; where none does, an m
// read for an r and a round letter run together ("pmblem" is "problem").
// Only where exactly one such word is known; where none is, the one word a letter's rival (the
// engine's other reading of it) gives ("Toral" is "Total"); where none is
// either, the one reading that is two words it
// knows run together, as the name of a thing may be ("Scrolibars" is
// "Scrollbars"), where the word as read is not. Small type runs letters
// together most, but larger type read as it is does too where they touch
// ("joumey" in Liberation Serif 17 at 1x): there (small_type false) only a
// reading that is one word the engine knows counts, as a line of such
// type is most often running text, each of its words unknown to the
// engine in a language it does not read, and two words run together are
// a guess too costly to try on each.
void SettleRunTogetherLetters(const engine::Request& base, bool small_type, std::vector<engine::Line>& lines);

// Makes a word of two letters inside running text (between two words
// that begin with a small letter), none of the two-letter words that
// stand alone in English, the one such word that a t in the place of an
// f, an l or an L gives: small type's t loses its crossbar, or its foot
// reads as a hook ("up Lo date", "in fo see").
void SettleTwoLetterWords(std::vector<engine::Line>& lines);

// Joins two words of a line into one where the engine does not know one of
// them and knows the two together (letters alone between any signs
// around them: "Vo lume", "Reyk javik", "s tudy"), and the blank between
// them is narrower than every other word space the line shows. A glyph
// set a pixel apart from the next in small type looks to the engine like
// the end of a word.
void JoinBrokenWords(const engine::Request& base, std::vector<engine::Line>& lines);

// Joins two words of letters of line i, two letters or more each, that the
// engine read apart where together they are a word it knows, one of them
// two letters that are no English word standing alone (an abbreviation or
// a word's part the engine knows: rd, st, Pa), and their ink shows one
// blank only, the one between them: in small type set tight, the letters
// of each run into one another, and a blank inside a word may be as wide
// as a word space ("Hea rd", "Pa ste"; both halves are words the engine
// knows, so JoinBrokenWords leaves them). Or where the blank between them
// is narrower than half the letter height and than twice any other in
// their ink: a monospaced face sets its letters as far apart as a tight
// word space ("Re load" in Liberation Mono at 2x). Two words that each
// stand alone ("to do", "Go to") stay apart, as their blank may be no
// wider. English pages only.
void JoinKnownHalves(const page::Page& page, std::size_t i, const engine::Request& base,
                     std::vector<engine::Line>& lines);

// Makes a word the engine is unsure of sure enough to be kept where it is
// a word the engine knows (letters alone between any signs, kLeastUnknown
// or more) on a line that holds a word it is sure of. Where a face sets
// its words close, the engine doubts where one word ends and the next
// begins, and gives both a low confidence though it read them right ("half
// beyond" in a line of running text); an icon beside a label is rarely
// read as a word it knows. So is a number (digits, with the marks of a
// date, a time or an amount) after a word it is sure of, or after such a
// number: "Aug 1, 2024" in a table's cell, its numbers read unsurely.
void TrustKnownWords(const engine::Request& base, std::vector<engine::Line>& lines);

// Makes an e ending a word of a reading of line i a c where the engine
// gave a c as its rival, the ink in the glyph's columns shows no crossbar
// (OpenInTheMiddle), and the word so read is one the engine knows. Small
// type loses the detail the engine needs to tell them (Syne for Sync),
// while an e's bar stays ink in its middle, however faint. Where the
// glyph's firm ink is one column or two (a c's side at one pixel per
// point, its ends faint), its ink is seen to a third of the contrast. An e whose bar
// stands high (EB Garamond's) leaves its middle open as a c does, but
// closes its eye above the bar (ClosesAnEye): it stays, as it does at one
// pixel per point, its eye no hole, where its ink shows the bar under its
// top (BarredHigh) and the engine's rival c is under kUnsure (a small c
// whose upper end curls down shows alike, the engine surer of its c).
// The glyph's ink is the last stretch of its firm ink two columns wide,
// and the stretch before it too where the faint ink joins the two, or
// where two columns at most part them: a c whose top is faint (URW
// Bookman at one pixel per point) shows its side and its upper end's ball
// apart, and one whose arcs are lighter still its side and its ends. Where the engine gave no c for a rival
// (an o, an e, or none: Syne in Carlito 10, Inter 14 and Liberation Sans
// 13 at 1x), the ink must be plainly open, at half the contrast and at a
// third (OpenInTheMiddle), show no bar set high, and no row of its middle
// half inked unbroken across it: the faint bar of a small e may show as a
// c's curled end, and a bar set high may stand out of the rows that tell
// a c ("more", "See", "Due" read right; "Due" in URW Bookman 15 at 1x).
void SettleCrossbars(const page::Page& page, std::size_t i, const engine::Request& base,
                     std::vector<engine::Line>& lines);
// Whether a small glyph's ink (four to eight rows), drawn dark on white,
// shows an e's bar set high: in its upper half, under its top row, a row
// inked unbroken from its left side to firm ink in its last column, which
// stays open from its middle to the row above its foot.
bool BarredHigh(const page::LineImage& ink);
// Whether a glyph's ink, drawn dark on white, closes a hole of two pixels
// or more (a third of the contrast counting) in its upper half: an e's
// eye.
bool ClosesAnEye(const page::LineImage& ink);

// Whether a glyph's ink, drawn dark on white, is open to the right in its
// middle, as a c is and an e (its bar) is not (a serif c's ball may hang
// into the middle, a blank between it and the left side); its extent is
// taken from the pixels darker than level (half the contrast by default).
// Plainly open: no ink there at all, neither a curled end nor a ball (an
// e's faint bar in small type may show as either).
bool OpenInTheMiddle(const page::LineImage& ink, int level = 128, bool plainly = false);

// Makes an a of a reading of line i an o where the engine gave an o as its
// rival, the ink of the glyph (the mark of ink sharing the most columns
// with the engine's box of it) is a ring (ARing), and the word so read is
// one the engine knows. Small type blurs an o's round into an a's bowl for
// the engine (Crass for Cross, shart for short), while the ink shows
// either side of the ring in every row and nothing inside it. And the
// other way: an o given an a as its rival is an a where its mark is one
// letter's (within a pixel of the box, at most two columns wider than
// high) and shows a stem at its foot (AStemAtTheFoot), and the word so
// read is one the engine knows: a single-storey a, a ring with a stem at
// its right, reads as an o in small type (Shore for Share, Comfortaa 11 at
// 1x).
void SettleRings(const page::Page& page, std::size_t i, const engine::Request& base,
                 std::vector<engine::Line>& lines);
// Whether a glyph's ink, drawn dark on white, is a ring: the ink (a third
// of the contrast counting) closes in a hole that spans all its rows but
// its top and bottom strokes (a quarter of its height each at most), and
// the outer column of its right side is round at its top and foot (half
// the contrast counting there), and no faint ink from the middle down to
// the foot where the left side's is blank there. An o is; an a is not
// (below its arc it is open on the left, its bowl closes its lower half
// only), nor is one of a single storey, whose stem fills its right
// corners, or runs faint beside its bowl at one pixel per point.
bool ARing(const page::LineImage& ink);

// Whether a glyph's ink closes two holes at half its contrast, one above
// the other: an 8's two bowls, where a 6's hook, drawn faint where it
// nears its bowl in small type, leaves its upper one open.
// Whether a glyph's ink, drawn dark on white, closes a bowl whose right
// side ends in a stem at its foot, as a single-storey a's does: six rows
// high at least, the outer column of its right side ink (a third of the
// contrast counting) from the bowl's middle down, and ink of half the
// contrast at the foot, where the left side's outer column is blank. An
// o's round leaves its lower right corner fainter, or inks its left one
// too.
bool AStemAtTheFoot(const page::LineImage& ink);
bool TwoBowls(const page::LineImage& ink);

// Whether a glyph's ink closes a hole at half its contrast that begins in
// its upper half: a 9's bowl, which a 7 never closes.
bool ClosesUpperBowl(const page::LineImage& ink);

// Whether a glyph's ink closes one hole at half its contrast, and inside
// it a dot that the hole holds on all four sides: a monospaced face's
// dotted zero, where an 8's waist joins its two bowls. Faint: the ring
// closed by faint ink too (a third of the contrast), as a small zero's top
// may be at one pixel per point.
bool DotInARing(const page::LineImage& ink, bool faint = false);

// Whether a glyph's ink, at half its contrast, runs as wide across its
// middle row (both middle rows, at an even height) and the row on either
// side as across its widest: a zero's ring, its sides straight down its
// middle (with a dot or a slash inside, which may close two holes), where
// an 8 pinches in at its waist, which may stand a row off the middle.
// Seven rows high at least. Faint: a third of the contrast counting.
bool NoWaist(const page::LineImage& ink, bool faint = false);

// Whether a glyph's ink, a third of the contrast counting, closes holes
// reaching into both its top and its bottom third and runs as wide down
// its middle as across its widest (NoWaist): a small monospaced zero,
// dotted or slashed, that the engine reads as a 6, an 8 or a 9, where a
// 6's bowl or a 9's lies in one half and an 8 pinches in at its waist.
bool ZeroRing(const page::LineImage& ink);

// Whether a glyph's ink (half the contrast counting), seven rows high at
// least, runs across less than three fifths of its widest row in every row
// from two fifths of its height down to seventeen twentieths: a 1's stem,
// its flag above and its foot below, where a 4's crossbar runs across its
// width.
bool NoCrossbar(const page::LineImage& ink);

// Whether a glyph's ink, six rows high or more, shows a stem under its top
// bar (its first rows above its middle whose faint ink runs across two
// fifths of its width): down to the next such row, or one whose ink runs
// on right from the stem three columns after a row of the stem alone, ink
// of a fifth of the contrast (or of a tenth, darker than the columns either
// side: a display face's hairline stem, an eighth of the way to the ink) in
// every row, from the bar's left end on, a column either way from row to
// row; or, after two rows of the stem alone, one where a tenth of the
// contrast runs on right from the stem's own column over half the bar's
// length (the bowl's top drawn as faint): a 5's stem between its bar and
// its bowl, where a 3's upper curve leaves its left side open below its
// terminal. The glyph is drawn as the picture shows it (Page::Tones): the
// layout takes so faint a stem for the ground. True for ink too small to
// tell or showing no bar.
bool StemUnderTheTop(const page::LineImage& ink);

// Whether the ink of a letter of one stem (an i, an l, an I), drawn dark
// on white, shows an i's dot over the stem: a row of its upper half
// fainter by a quarter than the ink above it and than most rows of the
// lower half (a serif's foot is heavier than the stem above it), the ink
// above no wider than those rows and a pixel either side (a slab serif is
// wider). In small type the dot may touch the stem in faint ink, but the
// row between stays fainter.
bool DotOverStem(const page::LineImage& ink);

// Makes an i beginning a word of letters of line i, which the engine gave
// an I as its rival, an I where its ink shows no dot over its stem
// (import for Import, Liberation Sans 10 at 1x). The letter's ink is the
// first of the word's marks, where it shows one for each glyph.
void MendCapitalI(const page::Page& page, std::size_t i, std::vector<engine::Line>& lines);

// Makes a j after a small letter in a word of letters of line i, which the
// engine gave a J as its rival (however unsure), a J where its firm ink
// above the line's x-height, in the engine's box of it and two columns
// either side (not into the box of a letter beside it that rises more
// than two rows above the x-height too), is one stretch of columns that
// rises two rows or more and shows no dot: no row without it between its
// top and the x-height (Laserjet for LaserJet, a name's capital inside
// it). An l beside a j fills those rows, a column apart from its dot.
void MendCapitalJ(const page::Page& page, std::size_t i, std::vector<engine::Line>& lines);

// Whether the ink of a k or a K (a line's tones, dark on white, a fifth of
// the contrast counting) shows a K's arm at the top: a stem in its left
// third, down four fifths of its rows, and a row of its top fifth whose ink
// breaks in two, the second stretch in the right half of its top third. A
// k's arm rises only to the x-height, and the top of its stem stands alone
// (its serif beside it). False for ink too small to tell.
bool ArmAtTheTop(const page::LineImage& tones);

// Makes a k that begins a word of line i, or follows a capital or a digit
// in it, a K where its ink, in the tones the picture shows (a display
// face's hairline arm, too faint for the layout to take from its ground,
// counting) in the engine's box of it but not into the boxes beside it,
// shows a K's arm at the top (Noto Serif Display reads KB as kB, Kind as
// kind). A k inside a word of small letters is left as read.
void MendCapitalK(const page::Page& page, std::size_t i, std::vector<engine::Line>& lines);

// Whether the ink of a glyph (a line's tones, dark on white, over the
// glyph's rows and one either side, from a column before it) shows an F:
// a stem in its left half down four fifths of its rows; from it, a top arm
// along its top row or the next, a third of its height long at least, with
// no ink left of the stem past a serif's reach (a T's bar); a middle arm in
// its middle third (arms a sixteenth of the contrast counting: a display
// face's hairlines); between the arms, a row with no stroke (a fifth of
// the contrast) right of the stem's edge, where a P's bowl runs down; under
// the middle arm, no stroke right of the stem before the next glyph's
// first column (an R's leg, a B's bowl), which stands a third of its
// height off at least; and along its foot, none but within a serif's reach
// of the stem and of the next glyph (an E's foot). The dot of an i beside
// it may touch the top arm. False for ink too small to tell.
bool ArmsOfAnF(const page::LineImage& tones);

// Makes the first glyph of a word of line i an F where its ink, in the
// tones the picture shows, from a column before the engine's box and as
// wide as the glyph is high, shows an F's arms (Noto Serif Display at one
// pixel per point reads Folder as Polder, Feel as Teel, Find as Vind): a
// P or a T before a small letter, or a V, an r, an l or an I that the
// engine gave an F for a rival (kDoubt or surer), or an l or an I it gave
// a T (linger for Finger) or an L (lorward for Forward, light on dark).
void MendCapitalF(const page::Page& page, std::size_t i, std::vector<engine::Line>& lines);

// Whether a glyph's tones (as for ArmsOfAnF) show an E: a stem with a top
// arm a third of its height long, a middle arm and a foot running on from
// it two thirds as far as the top arm (a sixteenth of the contrast
// counting: a light face's arms may fall between two rows of pixels), a
// row clear of ink between each two (a B's bowls close there).
bool ArmsOfAnE(const page::LineImage& tones);

// Makes the first glyph of a word of line i an E where the engine read an
// F or an L before a small letter, the word with an E is one it knows,
// and its tones (the columns MendCapitalF looks at) show an E's arms
// ("Fast" for East in URW Gothic 10, "Light" for Eight).
void MendCapitalE(const page::Page& page, std::size_t i, const engine::Request& base,
                  std::vector<engine::Line>& lines);

// Whether a glyph's ink, in the tones the picture shows, from columns
// before its stem on, is a T's: a stem, and along the row over its top,
// that top or the next, a bar (a sixteenth of the contrast counting: a
// display face's hairline) running out from the stem a quarter of its
// height either way at least; under it nothing beside the stem but a
// serif's reach, and a foot narrower than the bar by a column either side
// (an l's serif reaches one way, an I's head is as wide as its feet, an
// F's and an E's arms and a P's bowl run out below the top). False for
// ink too small to tell.
bool BarOfAT(const page::LineImage& tones);

// Makes the first glyph of a word of line i, an l or an I before a small
// letter, a T where its ink (BarOfAT, from half its height before the
// engine's box of it to the next glyph's) shows a T's bar and the word so
// read is one the engine knows: a display face's hairline bar is lost on
// the engine ("litle" for Title in Noto Serif Display at 1x).
void MendCapitalT(const page::Page& page, std::size_t i, const engine::Request& base,
                  std::vector<engine::Line>& lines);

// Makes the glyphs the engine read over one mark of a word's ink of line i
// as letters without a dot (I, L, U, l) an i where that mark is an i's:
// narrower than high, nearly as high as the word's tallest mark, one stem,
// and over it a dot no wider than the stem (B612 Mono at 2x, whose i has a
// slab serif and a tail: WL-FUL for Wi-Fi). The glyphs over a mark are
// those of its place where the word shows one mark for each glyph, else
// those whose boxes span it and no more; a word with no more such marks
// than glyphs read as i or j is left as read.
void MendDottedI(const page::Page& page, std::size_t i, std::vector<engine::Line>& lines);

// Makes a 6, a 5 or a $ the engine gave an 8 as its rival of line i an 8
// where its ink (in the engine's box of it and a pixel either side) shows
// two bowls, as DejaVu Serif's 8 reads at 1x ("6:05" for 8:05, "17.64" for
// 17.84), Caladea's at 1x ("254.6 KB" for 284.6 KB) and Noto Serif Bold's
// at 1x ("$1,648" for 81,648); and
// an 8 given a 0 as its rival a 0 where its ink shows a dot in a ring, as
// JetBrains Mono's dotted zero reads at 1x ("$89,089.26" for $89,009.26),
// and a 6 given a 0 so where its faint ink closes a ring around a dot
// ("16,692" for 10,692 at 11 points); and a 5 given a 3 as its rival a 3 where its ink (in the engine's box of
// it, from the end of the digit's before it where the two overlap) shows
// no stem under its top bar, as PT Serif's 3 reads at 1x ("95%" for 93%);
// and a 4 given a 1 as its rival a 1 where its own ink, half as wide as
// the engine's box of it at least, shows no crossbar (NoCrossbar), as
// B612 Mono's 1, flagged and footed, reads at 2x ("4:12:53" for 1:12:53);
// and any 7 a 9 where its ink (its place's among the word's marks, where
// those are one for each glyph) closes a bowl in its upper half, as
// Comfortaa's 9, its tail straight, reads at 1x ("7:05" for 9:05).
void SettleEights(const page::Page& page, std::size_t i, std::vector<engine::Line>& lines);

// Makes a 0 (or an o) after a digit of line i a % where the engine gave a
// % as its rival (kDoubt or surer) and the ink in its box is two rings no
// wider than high, the second lower and farther right: a display face
// draws the sign's slash as a hairline, too faint for the layout to take
// from its ground, and the engine reads the two rings as one 0 (550 for
// 55% in Noto Serif Display at 2x). So too a degree sign after a digit,
// whatever its rival, whose box reaches the digit's foot, a row short at
// most (16° for 16% on white).
void MendPercents(const page::Page& page, std::size_t i, std::vector<engine::Line>& lines);

// Makes the first letter of a word of line i a capital where the engine
// read the small letter and the ink shows the capital: c o s u v w x z,
// whose capitals are the small letters made larger, standing above the
// x-height of the line's small letters (a round one above the line's other
// round small letters, which overshoot the x-height alike, by a sixth of
// it at most: a column in their boxes standing higher is a letter's beside
// that the engine's box took in; inside a line, two pixels at least). In
// small type the two differ by a pixel or two, which the engine often
// misses (water for Water, Golden west for Golden West). A word after the line's first begins where the line's widest gaps
// part its words, not where the engine's box of its glyph says (it may lie
// a letter off), and only where those gaps are plain and near the box.
// And such a capital inside a word, after a letter, is its small letter
// where its ink stands no higher than the x-height (a pixel above it at
// most) and plainly below the word's tallest ink, the word's marks of ink
// one for each glyph ("AS..." for As… in small type). A line of those
// letters alone (a status item's US) shows no x-height of its own: each of
// its letters is a capital where its ink stands a quarter to three fifths
// taller than the page's letters (Nimbus Sans at 1x reads US as us).
void MendCase(const page::Page& page, std::size_t i, std::vector<engine::Line>& lines);

// Whether the ink of an f or an F, drawn dark on white from its left (what
// runs into it after it may be drawn too), shows the capital: true where
// its first column and its stem (the longest run of firm ink among its
// first columns) both begin on its top row, as an F's bar runs from its
// top left corner along the stem's top; false where its first column
// begins two rows below the top at least, but above the middle, as an f's
// crossbar reaches left of its stem at the x-height below the hook that
// curls right from it; none where the ink says neither, or the letter is
// less than seven pixels high.
std::optional<bool> CapitalF(const page::LineImage& ink);

// Makes an f or an F that follows a hyphen inside a word of line i the
// case its ink shows (CapitalF), where the engine misses the difference in
// small type (Wi-fi in Quattrocento 15 at 1x). The letter begins the mark
// of ink after the hyphen's, which the engine's box of the hyphen shares
// the most columns with, and which is wider than high and a third as high
// as the word's tallest mark at most (a hyphen run into a letter is not).
void MendFAfterHyphen(const page::Page& page, std::size_t i, std::vector<engine::Line>& lines);

// Makes the l that begins a word of small letters of line i an L where
// its foot runs along the baseline right of its stem a third of the
// stem's height or more (a small l has none, or a serif or a tail of a
// pixel or two; a monospaced l's longer tail, with its serif to the left at
// its top, stays an l). Small type loses the foot for the engine (lena for
// Lena). The stem is the first columns inked across their middle row (a
// serif face's columns beside it may run from a top serif to the foot's),
// and a foot's column may hold a serif at the stem's top (Gentium Plus
// and Linux Libertine: "large"). The word's start is taken where the
// line's widest gaps part its words.
void MendFeet(const page::Page& page, std::size_t i, std::vector<engine::Line>& lines);

// Makes an L of line i a small l where its ink is a monospaced l's (a
// serif at the top of its stem to the left only; its faint ink telling
// where its firm ink shows no stem, one drawn between two columns of
// pixels: "Reply ALL" in Hack 11 at 1x), or drawn as the l before
// it, or an l ending in a short tail (TailedSmallL, looked at up to the
// next glyph's end and half the l's height past its box at least, which
// the engine may leave short of the tail: "either Long dark" in B612 11,
// "boat Letter" in Oxygen Sans 13 at 1x), which small type reads
// as L, inside a word of small letters: after a small letter, or after a
// letter and before a small one or the word's end (All), or first of a
// word before a small one.
// Such an l that begins a word after small letters joins them where it
// stands less than one and a half letters' advance from the letter before
// it (the middle advance of the two words), as a word space puts two: the
// engine took the l's wide side bearings for a word space (Pub Lish for
// Publish).
void MendSmallL(const page::Page& page, std::size_t i, std::vector<engine::Line>& lines);

// Makes the exclamation mark that ends a word of letters of line i an l
// where the word so read is one the engine knows and the mark's ink is one
// stroke, with no blank between a stem and a dot ("tal!" for tall in
// running text in Tinos 11 at 1x, read unsure).
void MendExclamationL(const page::Page& page, std::size_t i, const engine::Request& base,
                      std::vector<engine::Line>& lines);

// Makes a W of a reading of line i a T and a w where the word so read is
// one the engine knows and the W's ink begins as a T's does: two columns
// or more of a bar along its top (blank from its middle down to its last
// quarter, as a serif's T drops the ends of its bar and reaches out its
// stem's foot), then a stem standing from its top to its foot (a third of
// the contrast counting, as at one pixel per point it may fall between
// two columns), and more ink after that. A T set close over the w after
// it runs into it, and the engine reads the two as one W ("Wo" for Two in
// running text at 2 px per point); a W's strokes all run aslant, and none
// stands upright down its height.
void MendKernedT(const page::Page& page, std::size_t i, const engine::Request& base,
                 std::vector<engine::Line>& lines);

// Makes an O of line i a D where its ink has a stem on its left and a
// curve on its right: its first column runs from its top row to its
// bottom row, as an O's curve never does, and its last column inked over
// half its height is two rows shorter at least (a square O of a
// monospaced face is alike on both sides). Below eight rows the shapes
// are not told apart, and a D whose stem stands behind a spur or a serif
// is left as read. Small type drawn smooth blurs a D's corners, and the
// engine reads it as an O (POF for PDF). The glyph's ink is the mark in
// its place among the marks of the word's ink (with the rest of any mark
// its glyphs' boxes cut at either end), which must be as many as its
// glyphs, and half as wide as it is high at least: the engine's box of a
// glyph may lie a letter off, or hold only part of an O, whose middle is
// as tall as a stem.
void MendStems(const page::Page& page, std::size_t i, std::vector<engine::Line>& lines);

// Reads the m of a word of line i that the engine does not know as the r
// and n small type runs together (Moming, Joumey), where the word so read
// is one it knows and the ink shows them apart: the word's marks of ink
// are one for each letter but the m, whose place holds two, an r (a stem
// with an arm at its top, half the n's height at most, two columns wide
// at least) and, after a blank column, an n wider than the r (a stem at
// either edge, three quarters of its height, the column inside counting
// where the edge is faint). A word with an m the engine knows stays: an
// m's arch may show a blank column too (Came, though Carne is a word).
void MendRn(const page::Page& page, std::size_t i, const engine::Request& base, std::vector<engine::Line>& lines);

// Drops an l the engine read from the stem of a single-storey a (a bowl
// and a stem at its right, as a geometric face draws it) in a word of
// line i it does not know, or whose run of l's after the a is three long
// (no word has that, though the engine knows some): the run holds one l
// more than the ink shows stems rising a quarter of the small letters'
// height above the a (the lowest top of the marks from the middle of the
// a's box on; the a's own stem keeps to it), and the word with one l
// fewer is one the engine knows ("alll" for all in URW Gothic).
void DropStemReadAsL(const page::Page& page, std::size_t i, const engine::Request& base,
                     std::vector<engine::Line>& lines);

// Reads an o of a word of line i as the p (or q) its ink shows, where the
// word so read is one the engine knows (Helo for Help in Comfortaa, whose
// p is a round bowl with a stem below it; the engine knows Helo too). The
// glyph's ink is the mark of ink whose middle lies in its box, no wider
// than twice the box; its columns that run below the baseline (the
// commonest foot of the line's columns) are half its width at most, all
// in its left half (p) or its right half (q), and reach a quarter of the
// bowl's height below the line. An o has no ink below the line. And so an
// a or an o the engine doubts for a d or a b (its rival) is that letter
// where its stem rises above the x-height (the commonest top of the
// line's columns) at its right (d) or its left (b): Kina: for Kind: in
// URW Gothic, whose colon runs into the d's stem, and so the mark of the
// glyph's ink is the one that shares most of its columns where none has
// its middle in the glyph's box.
void MendDescenders(const page::Page& page, std::size_t i, const engine::Request& base,
                    std::vector<engine::Line>& lines);

// Whether the tones under a v (the picture as it shows it, dark on white,
// from the row its word stands on down as deep as the letter is high; the
// glyph's columns [x0, x1) of the picture and two either side) show a y's
// tail: in each row from the first, two rows at least and a quarter of the
// letter's height, ink of a sixteenth of the contrast in one stretch
// narrower than the glyph, clear of the outer columns (a rule under the
// word, the ground's shading), the first under the glyph's columns, the
// last no farther right than it.
bool TailUnderAV(const page::LineImage& tones, int x0, int x1, int x_height);

// Reads a v of a word of line i as a y where the picture shows its tail
// (TailUnderAV) and the word so read is one the engine knows: a display
// face draws the tail as a hairline a tenth of the way to the ink, which
// the layout and the engine take for ground (Laver for Layer in Noto Serif
// Display, at either scale; the engine knows both).
void MendFaintTails(const page::Page& page, std::size_t i, const engine::Request& base,
                    std::vector<engine::Line>& lines);

// A hyphen the engine left unread between a small letter and a capital of
// a word of line i (WiFi for Wi-Fi at one pixel per point, where the
// hyphen touches a letter beside it). The small letter is one whose right
// side is a stem as tall as the x-height (a i m n u), which measures it.
// Before the capital's stem (ink from above the x-height to the foot),
// columns whose ink below the x-height, the foot's serifs aside, is one
// thin band about its middle (a quarter of the x-height high at most, a
// quarter to three quarters of it above the baseline), a third of the
// x-height wide at least, with blank columns alone on either side (a
// column inked in the x-height's lowest quarter alone, the flare of the
// capital's foot serif, is passed over). A capital's arms and serifs may
// stand above it; its crossbar (H) stands after its stem; a bowl or an arc
// fills more rows.
void ReadUnreadHyphens(const page::Page& page, std::size_t i, std::vector<engine::Line>& lines);

// Whether ink seen column by column ([top, bottom) rows, or -1 where a
// column has none) is a monospaced l: a stem (the first column about as
// tall as the tallest) with a serif at its top reaching to the left a
// fifth of its height, or two columns and as far as the stem is wide
// (PT Mono's short flag), and none to the right (a stem two columns wide
// may have the first shorter, above the tail of the l's foot). A capital
// L has no serif at its top, or one to either side in a face with serifs,
// or one to the left reaching less than its bold stem is wide; the faint
// top corner of a stem drawn between pixels reaches a pixel or two.
bool ShapedAsSmallL(const std::vector<std::pair<int, int>>& columns, int height);

// Whether ink seen column by column as above (faint ink counting) is an l
// without serifs whose stem ends in a short tail to the right: the first
// column of a mark as tall as the glyph's height but for two rows (and
// the next where it is as tall, in type fourteen rows tall), then columns
// inked only along its bottom, fewer than a quarter of its height, then a
// blank column or one of a round letter touching the tail's end that
// leaves its last row blank, and after it nothing or the next letter, its
// ink rising half the stem's height. A mark before the stem is the glyph
// before, as the engine's boxes may fall short of their ink. A capital
// L's foot runs half its height or more, along that row.
bool TailedSmallL(const std::vector<std::pair<int, int>>& columns, int height);

// Whether two glyphs' ink, seen column by column as above (empty columns at
// either end left out), is drawn alike: as wide within a column, and, laid
// over each other at either end, each column's top within a row of the
// other's and its bottom within two (the faint foot of a stem drawn small).
bool InkAlike(std::vector<std::pair<int, int>> a, std::vector<std::pair<int, int>> b);

// Drops a sign read alone before a word of letters at the start of a
// line: an icon before a button's label (an arrow, a magnifier, a dot),
// which the engine reads as ?, >, #, @, € and the like, or, before a
// capital, as a letter that is no word of its own (T, f, Q). Signs that
// begin text stay (brackets, quotes, ¿ and ¡, dashes, bullets, an
// asterisk, an ampersand), and so does any sign before a number (€ 25,
// # 3, + 5), and a letter that is a word (A, I, x).
void DropLeadingSign(std::vector<engine::Line>& lines);

// Drops the chevron of a pop-up read as a letter of its own at a line's end
// ("After 30 days v"): a lone v (or ⌄) after a word, lower than the line's
// small letters by a third and floating a fifth of their height or more
// above their baseline, where a letter v stands on it.
void DropTrailingChevron(std::vector<engine::Line>& lines);

// Joins a colon the engine read as a word of its own ("Comments :") to
// the word before it where that ends in a letter: a label's colon, which a
// face may set a word space's width from it. Not for French, which sets a
// space there.
void JoinLoneColons(const engine::Request& base, std::vector<engine::Line>& lines);

// Drops a comma, full stop, colon or quote that ends a word of line i where
// the engine's box for it lies mostly over the letter before it (a colon's
// over some of its columns, a dot high: half the letter's height at most)
// and the ink shows nothing after that letter: the engine read the letter's tail
// twice (the foot of a g as g and as a comma: Debug,; a 5 as 5 and a full
// stop; the right edge of an s or an h as a colon). So too a quote that
// begins a word, over its first letter, with no ink before that letter
// (the top of an S or a W read as ‘), or whose box before the letter's
// holds no ink at all (the blank before a small first letter's faint
// edge: ‘made, ‘Street), or a mark before the letter wider than high (a
// quote is no wider than high: the end of a T's bar drooping to a serif,
// its middle too faint to join it to the stem: ‘Tom). So too a full stop
// whose box lies beside the letter's, from where it ends, over ink above
// the letter's middle down every column (but blank ones and, after one so
// inked, those of the serif at its foot), where a dot has none: serifs
// past the engine's box of the letter (an M's: PM.). A mark of its own
// stands beside the letter, narrow, a blank column or more apart; a colon,
// narrow against its own height, two dots one above the other, in its ink
// or in its faint ink (a small colon may be fainter than its letters).
void DropEchoedSigns(const page::Page& page, std::size_t i, std::vector<engine::Line>& lines);

// A bar (I, l, |, [, ], !) that begins or ends a word of letters, read from
// the stem of the letter beside it (the R's of REGION in a monospaced face
// at 1x, light on dark: IREGION|): no mark of its own, as the ink under
// its box runs on into the letter's box without a blank column, and the
// word without it, of three letters or more, is one the engine knows,
// where the word with it, all letters, is not (with a bracket or a bar
// after it the engine takes any word it knows for one: all]). A bar of
// its own stands a blank column apart.
void DropEchoedBars(const page::Page& page, std::size_t i, const engine::Request& base,
                    std::vector<engine::Line>& lines);

// Drops a digit the engine read from the ink of the glyphs beside it:
// - a short one over the corner of the digit before (719% for 79%, 717%
//   for 77%: the end of a 7's bar), its box beginning inside that digit's,
//   half its height at most (an old-style figure beside a taller one is
//   taller), where the columns it holds alone (between its neighbours'
//   boxes, the next one's where it begins past the digit before) hold no
//   ink;
// - the digit before a per cent sign read from the sign's upper ring,
//   which the engine reads again in the sign (138% for 13%): the sign's
//   box begins inside the digit's, and the ink after the mark of the digit
//   before (a mark of one figure, no wider than high), up to the end of
//   the digit's box, is half the digits' height at most, at their top,
//   with more of the sign's ink after it.
// And so an o, O, 0 or ° ending a share, right after its per cent sign,
// read from the sign's lower ring (68%o for 68%): its box begins inside
// the sign's, whose box then takes in its columns.
void DropEchoedDigits(const page::Page& page, std::size_t i, std::vector<engine::Line>& lines);

// Drops a letter the engine read twice over one glyph, once in each case,
// each reading the other's rival ("kKB" for KB): the narrower box, which
// begins where the other does (a pixel either way) and ends within it.
void DropEchoedCase(std::vector<engine::Line>& lines);

// Joins a word that ends in a digit to a word that begins with digits,
// with a separator between them (ending the first, beginning the second or
// standing alone), where they are parts of one number (a colon before the
// minutes of a time, a comma before a group of three digits, a full stop
// before decimals) and the digits on either side of the separator stand
// no more than two letters' advance apart (the middle advance of the two
// words' other letters), as a word space would put three: in a monospaced
// face a separator fills a letter's cell, its ink anywhere in it, and in
// a face of wide figures it stands apart alike; the engine takes the room
// beside it for a word space (19, 732 or 19 ,732 for 19,732; 9: 27 for
// 9:27; $85 , 433 .00). The digit before the separator is taken an
// advance after the glyph before it at least, as figures share one advance
// and the engine's box of a narrow one may lie left of its ink ("$1, 483"
// for $1,483). An amount's cents after a comma join it too where its
// thousands were parted before ("$74,324, 55", a full stop read as a
// comma; SettleSeparators then reads which it is from the ink).
void MendNumbers(std::vector<engine::Line>& lines);

// Reads an O the engine read inside a number as the zero it is: in a
// word of digits, the signs of numbers and O's, each O after a digit, or
// after a sign and before a digit where the word begins with a digit
// ("7O%", "1O:3O", "2024-11-O3"); and so an @, a monospaced face's zero
// with a dot inside ("9:@5"). An O that begins a word, or one in a word
// that holds another letter ("O2", "CO2"), stays. And a share, a word of
// up to five figures and a per cent sign, reads the letters among its
// figures that small type shows like digits as those ("AT%" is 47%, "O%"
// 0%, "l2.5%" 12.5%), and so does a size, a word that begins with a digit
// before a unit of bytes, in the word after or run into it ("6ll KB" and
// "6llKB" are 611 KB; old-style figures stand an i and a z for a 1 and a
// 2 too, "7iz KB" is 712 KB). A closing bracket after a digit that no
// opening bracket before it on the line matches is a 1 ("4] messages"). A
// number's first figure read as an S or a $, the engine's rival a 5, is
// the 5 where the rest of the word is figures (two at least) and their
// separators, and a $ no taller than they are, where its stroke would
// reach above or below them ("S89" for 589, "$80.0" for 580.0); so is an
// S the engine gave a $ as its rival where it is no taller than they are
// ("S41" for 5:41, whose colon is read from its dots after), and a section
// sign before figures with a separator or a time's colon among them (a
// unit run into them after), or given a 5 as its rival ("§:59" for 5:59 in
// small type).
void MendZeros(std::vector<engine::Line>& lines);

// Reads the comma or full stop of a number of line i that the engine left
// unread (in small type it may take a comma for a word space, or read its
// digits as one: $42 629.95, 24825). A word of digits and separators (a $
// before them too) whose ink shows as many tall marks as it has digits and
// signs, and beside them small low ones between two digits (or before its
// first, after a word ending in a digit), takes each low mark it did not
// read: a comma where its ink reaches below the digits' foot, a full stop
// where it does not. MendNumbers then joins a word that begins with one
// to the number before it.
void ReadUnreadSeparators(const page::Page& page, std::size_t i, std::vector<engine::Line>& lines);

// Reads the comma or full stop of a number of line i that the engine read
// as a digit: a digit between two digits inside a word of digits and
// separators (a $ before them too), where the one mark of ink whose middle
// lies in its box is small and low (no wider than a third of the number's
// ink is high, no higher than half of it) and each digit beside it has a
// taller mark of its own. Old-style figures, as high as the x-height or
// reaching below the line, stand little taller than a comma (EB Garamond
// 14 at 1x: 539473 for 53,473). Low is its top a third of that height
// down where the engine's rival is a separator (or a colon), else two
// fifths, and a quarter of that height below the tops of the digits on
// either side (an old-style 1 between two 6s stands at the x-height). A
// rival comma or semicolon makes a comma, a rival full stop a full stop,
// and any other a comma before a last group of three (or one before a
// separator), else a full stop. So too for a hyphen the engine gave a
// separator as its rival, where its mark is no wider than high (a
// hyphen's is wider: "533-3 MB" for 533.3 MB among old-style figures).
void ReadSeparatorsReadAsDigits(const page::Page& page, std::size_t i, std::vector<engine::Line>& lines);

// Settles the commas and full stops the engine read inside a number of
// line i (digits and separators, a $ before them too) whose ink shows a
// tall mark for each digit and sign and a low one for each separator
// between two of them, by what a number's grammar and the ink tell
// together: an amount's separators read alike before its cents are not
// alike, the last the decimal one ($96.778.60, $29,548,28), and the one
// that reaches below the digits beside it is the comma, else (or where
// the ink shows no such marks) the decimal is a full stop, as a dollar
// amount's is (an address of four numbers stays as read); a comma
// alone before a fraction is a full stop where its ink is level with the
// digits (12,14 GB), and a full stop alone before a group of three a comma
// where its ink reaches below them (57.734), or, whatever the ink, where
// the engine gave a comma as its rival and one to three figures (not a
// zero alone) stand before it (64.868 in Quattrocento at 1x, its comma a
// dot). Separators whose ink shows none, only a tall mark for each digit,
// where the digits on either side stand no farther apart than two with
// nothing between them, are dropped: a serif's foot read for a full stop
// (54.3 KB for 543 KB, 3,35 for 335).
void SettleSeparators(const page::Page& page, std::size_t i, std::vector<engine::Line>& lines);

// Parts a word of line i that the engine ran past a word space (85KB,
// 4.09GB, Inreview, EvaLund, 11,2024): at a blank of its ink between two
// letters or a digit and a letter, twice as wide as any other blank inside
// the line's words and half the page's letter height at least; where it
// ends or begins a number (before its unit, after a comma before a date's
// year, or after the word before it: Fri8:58 for Fri 8:58), in
// a face with a thin word space, wider than any other blank, half as wide
// again as each or twice as wide as most, and a third of the letter
// height (the blanks beside a number's full stop or comma, a sign's side
// bearings, are no measure: 71.4MB in Nimbus Sans Narrow 11 at 1x, as wide
// there as its word space). Either must be three quarters of the narrowest
// word space the engine read there at least (one beside a 1, widened by
// the 1's own room, is no measure: Sat1231 PM), and the word one the
// engine does not know.
// One word at most is parted so in each line.
void PartRunTogether(const page::Page& page, std::size_t i, const engine::Request& base,
                     std::vector<engine::Line>& lines);

// Parts a word of letters of line i that the engine does not know, run
// past a word space, where its widest blank of ink parts it into two words
// it knows of two letters or more each (Projectinside, almostletter,
// Inreview), or, on an English page, into one and the article a after it
// (Reporta problem), the blank plainly the widest: a third wider than any other
// inside the word and twice as wide as most, half the page's letter
// height, and half the narrowest word space the engine read there at
// least. It parts the word
// after the glyph the blank follows, or one glyph either side (the
// engine's boxes of small letters may lie a letter off their ink), where
// one of those ways alone gives two words the engine knows. The blank
// between two letters of a word the engine does not know, two stems side
// by side (Scrollbars, Paused), may be the widest, but narrow at that
// height. A face set tight at one pixel per point leaves a word space
// little wider than its letters' blanks (NotNow, PastLong in Roboto
// Condensed 14): a blank a third wider than any other and three eighths
// of the letter height is enough where the part begins with a capital
// after a small letter, right after the blank (not a letter off it). The
// engine may know such a word in any case (LogIn): one with a capital
// after a small letter is looked at though it knows it. So is an i after
// a small letter that the engine doubts for an I (or a bar, kDoubt or
// surer), its ink a stem with no dot over it (DotOverStem): it is an I
// that begins a word of its own where the word parts right before it
// (Signin for Sign In in FreeSans 12, Cantarell 15 and Lato 15 at 1x).
void PartTwoKnownWords(const page::Page& page, std::size_t i, const engine::Request& base,
                       std::vector<engine::Line>& lines);

// A time whose colon the engine left unread ("648" for 6:48, "1203" for 12:03),
// in small type: a word of three or four digits alone, where a column of the
// ink just before its last two digits holds the colon's two dots, one on the
// digits' foot and one a little higher, below their top (the top or foot of a
// 2, 3 or 5 is no dot), either a mark of its own or the first columns of the
// next digit's, which a dot touches at one pixel per point (in larger type it
// stands clear of the rows above and below it, where a 2's ball end runs on
// into its stroke; and a mark of dots alone that the faintest ink joins to the
// digit after it, a display face's 3's ball ends, is that digit's). The digits'
// top and foot are those of most marks but marks of dots alone, narrow against
// the tallest: among old-style figures the colon's upper dot stands as low as a
// 3's top. The colon goes in before the last two digits. A colon read as a
// digit ("2116" for 2:16) is its own mark of two dots before the last two
// digits, its upper dot a row below their top at least (two where the dots may
// be a 2's top and foot): old-style figures as high as the x-height reach up to
// it. And a time of hours, minutes and seconds whose first colon the engine
// read but not its second ("2:2629" in Nimbus Sans Narrow 11 at 1x, whose
// figures touch): the colon goes in between the minutes and the seconds where a
// column of ink between the engine's boxes of the two (two columns either way)
// holds the colon's dots. A word of five or six digits gains both a time's
// colons so, each a mark of its own, or neither ("05749" for 0:57:49 in small
// type; a 3's two ends stand as a colon's dots do, joined to the 3). It runs
// after a word run into the time is parted from it (Sat1231 PM).
void ReadUnreadColons(const page::Page& page, std::size_t i, std::vector<engine::Line>& lines);

// A label's colon the engine left unread after the line's last letter
// ("Created" for Created:): the ink after it is a single narrow mark of two
// dots, one above the other, the lower on the letters' foot, standing
// closer to the letter than half its height; or, where the dots are
// fainter than the letters and touch the last one's faint edge (at one
// pixel per point), two dots alike two columns past its firm ink, its ink
// growing darker again past the edge where a stroke's faint end fades
// away. The engine's box of the last letter may take the colon in, its
// dots firm (Owner in FreeSerif 11, Category in DejaVu Serif 10 at 1x,
// whose upper dot touches the y's arm): ColonInTheBox; so may the letter's
// own ink past its box, where it is the one mark after the box, running
// from it (an r's stem and arm, its arm touching the upper dot, in Nimbus
// Sans Narrow 13 at 1x). The word's foot is
// the row most of its glyphs stand on (a y's box runs below it). The colon
// ends the last word.
void ReadUnreadEndColon(const page::Page& page, std::size_t i, std::vector<engine::Line>& lines);

// Labels right-aligned on their colons, of which the engine read one
// without its colon at one pixel per point, its box of the last letter
// taking in the colon a pixel beside it (Project for Project:): where a
// line of the page (`found`, by line) ends within a pixel of where another
// ends whose reading ends in a colon, and its ink ends in a narrow mark,
// a blank column after the letter's, of two dots alike one above the
// other, the lower on the letters' foot, the colon ends its last word.
// (Alone, such ink may be the faint ends of a letter's open side at that
// scale: an e's, a c's, a t's crossbar and hook.)
void ReadAlignedColons(const page::Page& page, std::vector<std::vector<engine::Line>>& found);

// Whether what the engine read of a piece set apart beside text (a shape
// or a broad glyph) is text: for a shape, a word of letters two characters
// long or more, read surely and with no sign but brackets and the marks of
// an amount (an f and a y whose ink runs together, a letter in brackets; a
// gear reads as signs or unsurely, a plus as a sign, a magnifier as a Q);
// for a broad glyph, two letters or more, but for those a chevron reads as
// (v's, w's and y's: a broad glyph of one or two strokes is no w): an arrow
// reads as dashes and signs, or as one letter (an e, a T), the tick of a
// check box as 9%.
bool ReadsAsText(page::Apart apart, const std::vector<engine::Line>& read);

}  // namespace macshim::vision::internal
