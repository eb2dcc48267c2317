#!/usr/bin/perl
# A JPEG carrying a camera maker's own note, laid out as that maker does, for check_metadata.sh.
# Usage: perl make_maker_note.pl MAKER IN.jpg OUT.jpg
# OUT is IN with an EXIF block holding MAKER's maker note (Canon: an IFD whose offsets count
# from the TIFF header; Nikon: a TIFF header of its own).
my ($maker, $in, $out) = @ARGV;
my $make = $maker eq 'Canon' ? "Canon\0" : "NIKON CORPORATION\0";
$make .= "\0" if length($make) % 2;
my $exif = 38 + length($make);
my $at = $exif + 18;    # where the maker note stands
my $note;
if ($maker eq 'Canon') {
  $note = pack('v', 2) . pack('vvVV', 0x0007, 2, 16, $at + 30) .
    pack('vvVV', 0x0009, 2, 16, $at + 46) . pack('V', 0) .
    pack('a16', 'Firmware 1.0.4') . pack('a16', 'Relief Tester');
} else {
  $note = "Nikon\0\x02\x10\0\0" . "MM\0*" . pack('N', 8) . pack('n', 1) .
    pack('nnNN', 0x0004, 2, 16, 8 + 18) . pack('N', 0) . pack('a16', 'FINE');
}
my $tiff = "II*\0" . pack('V', 8) . pack('v', 2) . pack('vvVV', 0x010f, 2, length($make), 38) .
  pack('vvVV', 0x8769, 4, 1, $exif) . pack('V', 0) . $make .
  pack('v', 1) . pack('vvVV', 0x927c, 7, length($note), $at) . pack('V', 0) . $note;
my $app1 = "Exif\0\0" . $tiff;
open(my $f, '<:raw', $in) or die; local $/; my $jpeg = <$f>; close $f;
substr($jpeg, 2, 0) = "\xff\xe1" . pack('n', length($app1) + 2) . $app1;
open(my $o, '>:raw', $out) or die; print $o $jpeg; close $o;
