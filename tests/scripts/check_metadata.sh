#!/bin/sh
# What a photo carries goes with its relief, checked with exiftool and exiv2: EXIF (camera, date, GPS)
# with its orientation made upright, its stored sizes made true, its subject turned with the
# picture and its thumbnail gone; XMP
# corrected the same way, beyond one JPEG marker too; the comment, the resolution and the ICC
# profile; and --strip, which keeps the profile alone. Each output is read back by relief too, so the readers are checked
# as well as the writers.
# Usage: check_metadata.sh RELIEF PHOTO PROFILE [WINE_RUN]
# (PHOTO a small JPEG, PROFILE an ICC profile; WINE_RUN runs RELIEF when it is relief.exe.)
# Under Wine only the resolution is checked: Wine's imaging component hands out no metadata
# of a JPEG (so no orientation either), implements none of the metadata writers'
# SetMetadataByName, and stores no ICC profile (SetColorContexts is a stub); it does give and
# take the resolution.
set -eu
relief=$1
photo_fixture=$2
profile=$3
run=${4:-}
for tool in exiftool exiv2; do
  if ! command -v $tool >/dev/null 2>&1; then
    echo "check_metadata: $tool is missing (Debian's libimage-exiftool-perl and exiv2;" \
      "scripts/setup.sh installs them)" >&2
    exit 1
  fi
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
photo=$work/photo.jpg
cp "$photo_fixture" "$photo"
cp "$photo_fixture" "$work/thumbnail.jpg"
# Stored turned a quarter (orientation 6), 19x13 as stored, so 13x19 upright.
exiftool -q -overwrite_original -Make=Relief -Model=TestCam \
  '-DateTimeOriginal=2024:05:06 07:08:09' -GPSLatitude=48.85 -GPSLatitudeRef=N \
  -GPSLongitude=2.35 -GPSLongitudeRef=E -Orientation#=6 -XResolution=300 -YResolution=300 \
  -ResolutionUnit=inches -ExifImageWidth=19 -ExifImageHeight=13 -XMP-tiff:Orientation#=6 \
  -IFD0:ImageWidth=19 -IFD0:ImageHeight=13 -XMP-tiff:ImageWidth=19 -XMP-tiff:ImageHeight=13 \
  '-SubjectArea=15 3 6 2' '-SubjectLocation=15 3' -InteropIndex=R03 \
  '-IPTC:Caption-Abstract=Tower at dusk' -IPTC:By-line=Ann -IPTC:Keywords=tower \
  -IPTC:Keywords=dusk '-IPTC:CopyrightNotice=CC BY' "-PhotoshopThumbnail<=$work/thumbnail.jpg" \
  -XMP-exif:ExifImageWidth=19 -XMP-exif:ExifImageHeight=13 -XMP-dc:Title=Tower \
  -Comment=Evening "-ThumbnailImage<=$work/thumbnail.jpg" "-ICC_Profile<=$profile" "$photo"

failed=0
# expect_lost_orientation OUT: filtered as stored into OUT, whose writer stores no EXIF, the
# picture's orientation is said to be lost, in one line.
expect_lost_orientation() {
  if ! $run "$relief" -q --no-auto-orient "$photo" "$1" 2>"$work/lost.err" ||
    [ "$(wc -l <"$work/lost.err")" -ne 1 ] || ! grep -q "orientation (6) is lost" "$work/lost.err"; then
    echo "check_metadata: $(basename "$1"): the lost orientation is not told:" \
      "$(cat "$work/lost.err")" >&2
    failed=1
  fi
}
# expect FILE TAG VALUE: exiftool's number for TAG in FILE is VALUE ("" for none).
expect() {
  got=$(exiftool -s3 -n "-$2" "$1")
  if [ "$got" != "$3" ]; then
    echo "check_metadata: $(basename "$1"): $2 is '$got', not '$3'" >&2
    failed=1
  fi
}
relief() {
  if ! $run "$relief" -q "$@"; then
    echo "check_metadata: relief $* failed" >&2
    failed=1
  fi
}
# The camera's EXIF, upright at 13x19 and without its thumbnail.
expect_exif() {
  expect "$1" IFD0:Make Relief
  expect "$1" ExifIFD:DateTimeOriginal "2024:05:06 07:08:09"
  expect "$1" GPS:GPSLatitude 48.85
  expect "$1" IFD0:Orientation 1
  expect "$1" ExifIFD:ExifImageWidth 13
  expect "$1" ExifIFD:ExifImageHeight 19
  expect "$1" ExifIFD:SubjectArea "9 15 2 6"
  expect "$1" ExifIFD:SubjectLocation "9 15"
  expect "$1" InteropIFD:InteropIndex R03
  expect "$1" IFD1:ThumbnailLength ""
}
# IPTC-IIM, as exiftool and exiv2 read it, without Photoshop's thumbnail.
expect_iptc() {
  expect "$1" IPTC:Caption-Abstract "Tower at dusk"
  expect "$1" IPTC:By-line Ann
  expect "$1" IPTC:Keywords "tower, dusk"
  expect "$1" IPTC:CopyrightNotice "CC BY"
  expect "$1" Photoshop:PhotoshopThumbnail ""
  if [ "$(exiv2 -q -K Iptc.Application2.Caption -Pv "$1" 2>&1)" != "Tower at dusk" ]; then
    echo "check_metadata: $(basename "$1"): exiv2 finds no IPTC caption" >&2
    failed=1
  fi
}
expect_xmp() {
  expect "$1" XMP-dc:Title Tower
  expect "$1" XMP-tiff:Orientation 1
  expect "$1" XMP-exif:ExifImageWidth 13
  expect "$1" XMP-exif:ExifImageHeight 19
  expect "$1" XMP-tiff:ImageWidth 13
  expect "$1" XMP-tiff:ImageHeight 19
}
# expect_resolution FILE: 300 dots an inch, as the format stores it.
expect_resolution() {
  case "$1" in
    *.jpg) expect "$1" JFIF:XResolution 300 && expect "$1" JFIF:ResolutionUnit 1 ;;
    *.png) expect "$1" PNG:PixelsPerUnitX 11811 && expect "$1" PNG:PixelUnits 1 ;;
    *.tif) expect "$1" IFD0:XResolution 300 && expect "$1" IFD0:ResolutionUnit 2 ;;
    *.bmp) expect "$1" File:PixelsPerMeterX 11811 ;;
  esac
}

if [ -n "$run" ]; then
  for extension in jpg png tif bmp; do
    relief "$photo" "$work/out.$extension"
    expect_resolution "$work/out.$extension"
    relief "$work/out.$extension" "$work/again-$extension.png"
    expect_resolution "$work/again-$extension.png"
  done
  relief --strip "$photo" "$work/stripped.jpg"
  expect_resolution "$work/stripped.jpg"
  expect_lost_orientation "$work/stored.jpg"
  exit "$failed"
fi

for extension in jpg png tif webp avif jxl bmp; do
  out=$work/out.$extension
  relief "$photo" "$out"
  # This exiftool finds no size in a JPEG XL container (the EXIF's is checked).
  case $extension in jxl) ;; *) expect "$out" ImageWidth 13 ;; esac
  case $extension in jpg | png | tif | webp | avif | jxl) expect_exif "$out" ;; esac
  # IFD0's own sizes (a TIFF's are its structure, which a block read from one leaves out).
  case $extension in jpg | png | tif | webp | avif | jxl) expect "$out" IFD0:ImageWidth 13 &&
    expect "$out" IFD0:ImageHeight 19 ;; esac
  case $extension in jpg | png | tif | webp | avif | jxl) expect_xmp "$out" ;; esac
  case $extension in jpg | png | tif) expect_iptc "$out" ;; esac
  case $extension in jpg | png | tif | bmp) expect_resolution "$out" ;; esac
  # PROFILE is a tone curve alone, which defines no colours: JPEG XL, which converts through
  # its profile, leaves it out (the round trips of the codec tests carry a whole one).
  case $extension in jpg | png | tif | webp | avif) expect "$out" ICC_Profile:ProfileClass \
    mntr ;; esac
  case $extension in jpg) expect "$out" File:Comment Evening ;; png) expect "$out" PNG:Comment Evening ;; esac
  # Read back: what each reader finds goes on into a PNG.
  again=$work/again-$extension.png
  relief "$out" "$again"
  case $extension in jpg | png | tif | webp | avif | jxl) expect_exif "$again" ;; esac
  case $extension in jpg | png | tif | webp | avif | jxl) expect_xmp "$again" ;; esac
  case $extension in avif) expect "$again" ICC_Profile:ProfileClass mntr ;; esac
  case $extension in jpg | png | tif) expect_iptc "$again" ;; esac
  case $extension in jpg | png | tif | bmp) expect_resolution "$again" ;; esac
done

# What holds the original's pixels never reaches a relief, in any format: a portrait photo's
# original picture and depth map, and XMP's thumbnails; the panorama and the title stay.
picture=$(head -c 60000 /dev/zero | tr '\0' Q)
cat >"$work/portrait.xmp" <<EOF
<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?>
<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>
<rdf:Description rdf:about='' xmlns:GImage='http://ns.google.com/photos/1.0/image/'
 xmlns:GDepth='http://ns.google.com/photos/1.0/depthmap/'
 xmlns:GPano='http://ns.google.com/photos/1.0/panorama/' xmlns:xmp='http://ns.adobe.com/xap/1.0/'
 xmlns:xmpGImg='http://ns.adobe.com/xap/1.0/g/img/' xmlns:dc='http://purl.org/dc/elements/1.1/'
 GImage:Mime='image/jpeg' GDepth:Format='RangeInverse' GDepth:Near='1.5'
 GPano:ProjectionType='cylindrical'>
<GImage:Data>/9j/$picture</GImage:Data>
<GDepth:Data>/9j/$picture</GDepth:Data>
<xmp:Thumbnails><rdf:Alt><rdf:li rdf:parseType='Resource'><xmpGImg:format>JPEG</xmpGImg:format>
<xmpGImg:image>/9j/$picture</xmpGImg:image></rdf:li></rdf:Alt></xmp:Thumbnails>
<dc:title><rdf:Alt><rdf:li xml:lang='x-default'>Tower</rdf:li></rdf:Alt></dc:title>
</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end='w'?>
EOF
cp "$work/out.png" "$work/portrait.png"
exiftool -q -overwrite_original "-xmp<=$work/portrait.xmp" "$work/portrait.png"
expect "$work/portrait.png" XMP-GDepth:Near 1.5
for extension in jpg png tif webp; do
  out=$work/portrait-out.$extension
  relief "$work/portrait.png" "$out"
  for tag in XMP-GImage:ImageMimeType XMP-GImage:ImageData XMP-GDepth:Near XMP-GDepth:DepthImage \
    XMP-xmp:ThumbnailImage; do
    expect "$out" "$tag" ""
  done
  expect "$out" XMP-GPano:ProjectionType cylindrical
  expect "$out" XMP-dc:Title Tower
  if grep -q QQQQQQQQ "$out"; then
    echo "check_metadata: $(basename "$out") holds the original's pictures" >&2
    failed=1
  fi
done

# XMP beyond what one JPEG marker holds goes into XMP's extension for JPEG and comes back
# whole, both ways with exiftool (which writes its note as an element, relief as an attribute).
# The standard packet keeps every property that fits: exiv2, which reads no extension, still
# finds the title and the orientation.
long=$(head -c 100000 /dev/zero | tr '\0' d)
cp "$work/out.png" "$work/big.png"
exiftool -q -overwrite_original "-XMP-dc:Description=$long" "$work/big.png"
relief "$work/big.png" "$work/big.jpg"
cp "$photo" "$work/big-by-exiftool.jpg"
exiftool -q -overwrite_original "-XMP-dc:Description=$long" "$work/big-by-exiftool.jpg"
relief "$work/big-by-exiftool.jpg" "$work/big-back.png"
for out in "$work/big.jpg" "$work/big-back.png"; do
  expect "$out" XMP-dc:Description "$long"
  expect_xmp "$out"
done
expect "$work/big-back.png" XMP-xmpNote:HasExtendedXMP ""
standard=$(exiv2 -q -K Xmp.dc.title -K Xmp.tiff.Orientation -K Xmp.dc.description -Pv \
  "$work/big.jpg" 2>&1 || true)
if [ "$standard" != "$(printf 'lang="x-default" Tower\n1')" ]; then
  echo "check_metadata: big.jpg's standard packet as exiv2 reads it: $standard" >&2
  failed=1
fi

# A PNG's texts stay PNG texts in a PNG; in the other formats its title, author, description
# and copyright become the XMP and EXIF fields they mean, where those are not set already (the
# title is: Tower).
cp "$work/out.png" "$work/texts.png"
exiftool -q -overwrite_original -PNG:Title=Bridge "-PNG:Author=Ann Émile" \
  "-PNG:Description=At dusk" "-PNG:Copyright=CC BY" "-PNG:CreationTime=2024:05:06 07:08:09" \
  "$work/texts.png"
for extension in png jpg tif webp; do
  out=$work/texts-out.$extension
  relief "$work/texts.png" "$out"
  if [ $extension = png ]; then
    expect "$out" PNG:Title Bridge
    expect "$out" PNG:Author "Ann Émile"
    expect "$out" PNG:CreationTime "2024:05:06 07:08:09"
    continue
  fi
  expect "$out" XMP-dc:Title Tower
  expect "$out" XMP-dc:Creator "Ann Émile"
  expect "$out" XMP-dc:Description "At dusk"
  expect "$out" XMP-dc:Rights "CC BY"
  expect "$out" IFD0:Artist "Ann Émile"
  expect "$out" IFD0:ImageDescription "At dusk"
  expect "$out" IFD0:Copyright "CC BY"
  expect_exif "$out"
done
relief --strip "$work/texts.png" "$work/texts-stripped.png"
expect "$work/texts-stripped.png" PNG:Title ""

# A resolution that gives the pixels' aspect alone (2:1, in no unit) stays an aspect where the
# format holds one, and comes back as one; BMP, which holds none, gets its default.
cp "$work/out.png" "$work/aspect.png"
exiftool -q -overwrite_original -PixelsPerUnitX=2000 -PixelsPerUnitY=1000 -PixelUnits#=0 \
  "$work/aspect.png"
for extension in jpg png tif bmp; do
  out=$work/aspect-out.$extension
  relief "$work/aspect.png" "$out"
  case $extension in
    jpg) expect "$out" JFIF:XResolution 2000 && expect "$out" JFIF:YResolution 1000 &&
      expect "$out" JFIF:ResolutionUnit 0 ;;
    png) expect "$out" PNG:PixelsPerUnitX 2000 && expect "$out" PNG:PixelsPerUnitY 1000 &&
      expect "$out" PNG:PixelUnits 0 ;;
    tif) expect "$out" IFD0:XResolution 2000 && expect "$out" IFD0:YResolution 1000 &&
      expect "$out" IFD0:ResolutionUnit 1 ;;
    bmp) expect "$out" File:PixelsPerMeterX 2835 ;;
  esac
  case $extension in jpg | tif)
    relief "$out" "$work/aspect-back-$extension.png"
    expect "$work/aspect-back-$extension.png" PNG:PixelsPerUnitX 2000
    expect "$work/aspect-back-$extension.png" PNG:PixelUnits 0 ;;
  esac
done

# EXIF past JPEG's 64 KB: the maker note is left out first, with one line, and the rest goes
# in; what still does not fit is left out whole, with one line.
head -c 70000 /dev/zero | tr '\0' m >"$work/note.bin"
cp "$work/out.png" "$work/maker.png"
exiftool -q -overwrite_original "-MakerNotes<=$work/note.bin" "$work/maker.png"
cp "$work/maker.png" "$work/comment.png"
exiftool -q -overwrite_original "-UserComment=$long" "$work/comment.png"
for case in maker comment; do
  if ! "$relief" -q "$work/$case.png" "$work/$case.jpg" 2>"$work/$case.err" ||
    [ "$(wc -l <"$work/$case.err")" -ne 1 ]; then
    echo "check_metadata: $case.jpg: exit or stderr:" "$(cat "$work/$case.err")" >&2
    failed=1
  fi
done
if ! grep -q "maker note" "$work/maker.err" || grep -q mmmmmmmm "$work/maker.jpg"; then
  echo "check_metadata: maker.jpg still holds its maker note" >&2
  failed=1
fi
expect_exif "$work/maker.jpg"
grep -q "its EXIF" "$work/comment.err" || failed=1
expect "$work/comment.jpg" IFD0:Make ""

# Maker notes, whether their offsets count from the TIFF header (Canon) or from a header of
# their own (Nikon), read the same into and out of TIFF, for exiftool (without adjusting their
# base) and exiv2 alike.
for maker in Canon Nikon; do
  perl "$(dirname "$0")/make_maker_note.pl" $maker "$photo_fixture" "$work/$maker.jpg"
  relief "$work/$maker.jpg" "$work/$maker.tif"
  relief "$work/$maker.tif" "$work/$maker-back.jpg"
  for file in "$work/$maker.jpg" "$work/$maker.tif" "$work/$maker-back.jpg"; do
    read_by_both="$(exiftool -s3 -Warning -$maker:all "$file")|$(exiv2 -q -pa "$file" 2>&1 |
      grep -E 'Exif\.(Canon|Nikon3)\.' || true)"
    [ "$file" = "$work/$maker.jpg" ] && expected=$read_by_both
    if [ "$read_by_both" != "$expected" ] || [ "$expected" = "|" ]; then
      echo "check_metadata: $(basename "$file"): the maker note reads otherwise: $read_by_both" >&2
      failed=1
    fi
  done
done

# Filtered as stored, the picture keeps its orientation, which still describes its rows.
for extension in jpg tif; do
  relief --no-auto-orient "$photo" "$work/stored.$extension"
  expect "$work/stored.$extension" IFD0:Orientation 6
  expect "$work/stored.$extension" XMP-tiff:Orientation 6
  expect "$work/stored.$extension" ExifIFD:ExifImageWidth 19
  expect "$work/stored.$extension" ExifIFD:SubjectArea "15 3 6 2"
done

expect_lost_orientation "$work/stored.bmp"

relief --strip "$photo" "$work/stripped.jpg"
for tag in IFD0:Make GPS:GPSLatitude XMP-dc:Title File:Comment IPTC:By-line; do
  expect "$work/stripped.jpg" "$tag" ""
done
expect "$work/stripped.jpg" ICC_Profile:ProfileClass \
  mntr
expect_resolution "$work/stripped.jpg"
exit "$failed"
