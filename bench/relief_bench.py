#!/usr/bin/env python3
"""Times the relief tool against libvips and ImageMagick on the same pictures and kernel.

Every case runs each command once per round, the commands in a fresh random order every
round, and reports medians: wall time, peak resident memory and output size, each also as a
ratio against `vips conv` with its default threads. Pictures are made once in the work folder.
The encoder cases (`--encoders`, and part of the full run) set relief on its default threads
against itself on one and `vips conv`, and check that both relief outputs decode to the same
pixels; so do the cases of the newer formats (`--phones`, and part of the full run): 12 Mpix
HEIC, AVIF and JPEG XL photos to JPEG, and the photo written as AVIF and JPEG XL. The decoder
cases (`--decoders`) do the same for a JPEG with restart markers, time the same picture without
them against decoding it alone (`djpeg`), take WebP's peak memory, and run a batch of 200
photos on several job counts against GNU parallel with vips.
Usage: relief_bench.py RELIEF WORKDIR [--rounds N] [--quick] [--batch] [--encoders] [--phones]
       [--decoders [--baseline EARLIER_RELIEF]]
"""

import argparse
import glob
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

# The "LowerRight->UpperLeft" relief as it lies on the picture, offset 127, no division.
MASK = [[1, 1, 0], [1, -3, 0], [0, 0, 0]]
OFFSET = 127


def run(command, **kwargs):
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, **kwargs)


def imagemagick():
    # The real binary, not a wrapper script in front of it.
    for name in ("convert-im6.q16", "magick", "convert"):
        path = shutil.which(name, path="/usr/bin:" + os.environ.get("PATH", ""))
        if path:
            return path
    sys.exit("relief_bench: ImageMagick's convert is missing")


def make_pictures(work, quick):
    """Photo-like pictures: the sample upscaled, with fine noise so codecs have real work."""
    sample = os.path.join(os.path.dirname(__file__), "..", "examples", "chelsea.png")
    pictures = {}
    photo = os.path.join(work, "photo-6144x4096.jpg")
    if not os.path.exists(photo):
        run([imagemagick(), sample, "-resize", "6144x4096!", "-attenuate", "0.08",
             "+noise", "Gaussian", "-quality", "95", photo])
    pictures["jpeg"] = photo
    png = os.path.join(work, "photo-6144x4096.png")
    if not os.path.exists(png):
        run(["vips", "copy", photo, png])
    pictures["png"] = png
    if not quick:
        big = os.path.join(work, "photo-24576x16384.jpg")
        if not os.path.exists(big):
            run(["vips", "resize", photo, big + "[Q=95]", "4"])
        pictures["big"] = big
    return pictures


def screenshot(path, width, height):
    """Windows of text on flat colours, as a screen of documents and code looks: the
    repository's own sources drawn by ImageMagick."""
    root = os.path.join(os.path.dirname(__file__), "..")
    sources = sorted(glob.glob(os.path.join(root, "relief", "**", "*.cpp"), recursive=True) +
                     glob.glob(os.path.join(root, "docs", "*.md")))
    command = [imagemagick(), "-size", "%dx%d" % (width, height), "xc:#f3f3f3",
               "-fill", "#3874d8", "-draw", "rectangle 0,0 %d,36" % width]
    for i, (x, y) in enumerate((x, y) for y in range(60, height - 1240, 1300)
                               for x in range(20, width - 980, 1000)):
        with open(sources[i % len(sources)], errors="replace") as f:
            # ImageMagick reads % and a backslash in the text as escapes.
            text = f.read(9000).replace("%", "%%").replace("\\", "\\\\")
        command += ["-fill", "#ffffff", "-draw", "rectangle %d,%d %d,%d" % (x, y, x + 960, y + 1220),
                    "-fill", "#202020", "-font", "DejaVu-Sans-Mono" if i % 2 else "DejaVu-Sans",
                    "-pointsize", "13", "-annotate", "+%d+%d" % (x + 12, y + 22), text]
    run(command + ["-alpha", "off", "-depth", "8", "PNG24:" + path])


def make_encoder_pictures(work):
    """The pictures of the encoder cases, made from the photo of make_pictures."""
    photo = make_pictures(work, True)["jpeg"]
    pictures = {}
    big = os.path.join(work, "photo-8000x6000-420.jpg")
    if not os.path.exists(big):
        sample = os.path.join(os.path.dirname(__file__), "..", "examples", "chelsea.png")
        run([imagemagick(), sample, "-resize", "8000x6000!", "-attenuate", "0.08",
             "+noise", "Gaussian", "-sampling-factor", "2x2", "-quality", "92", big])
    pictures["jpeg"] = big
    pictures["png"] = make_pictures(work, True)["png"]
    shot = os.path.join(work, "screenshot-6144x4096.png")
    if not os.path.exists(shot):
        screenshot(shot, 6144, 4096)
    pictures["screenshot"] = shot
    tiff = os.path.join(work, "photo-4000x3000-lzw.tif")
    if not os.path.exists(tiff):
        run(["vips", "resize", photo, tiff + "[compression=lzw]", "%.6f" % (4000 / 6144),
             "--vscale", "%.6f" % (3000 / 4096)])
    pictures["tiff"] = tiff
    return pictures


def make_phone_pictures(work):
    """A 4000 x 3000 photo as a phone or a recent camera saves it: HEIC, AVIF and JPEG XL,
    written by libvips (libheif with x265 and aom, libjxl), and as JPEG for the encoders."""
    photo = make_pictures(work, True)["jpeg"]
    pictures = {}
    jpeg = os.path.join(work, "photo-4000x3000.jpg")
    if not os.path.exists(jpeg):
        run(["vips", "resize", photo, jpeg + "[Q=95]", "%.6f" % (4000 / 6144),
             "--vscale", "%.6f" % (3000 / 4096)])
    pictures["jpeg"] = jpeg
    for kind, options in (("heic", "[Q=85,compression=hevc]"), ("avif", "[Q=70]"),
                          ("jxl", "[Q=90]")):
        path = os.path.join(work, "photo-4000x3000." + kind)
        if not os.path.exists(path):
            run(["vips", "copy", jpeg, path + options], stderr=subprocess.DEVNULL)
        pictures[kind] = path
    return pictures


def make_decoder_pictures(work):
    """The decoder cases' pictures: the encoder cases' 48 Mpix JPEG with a restart marker every
    MCU row (jpegtran, losslessly), a 16 Mpix WebP, and 200 photos of 12 Mpix."""
    photo = make_encoder_pictures(work)["jpeg"]
    pictures = {"jpeg": photo}
    restart = os.path.join(work, "photo-8000x6000-420-restart.jpg")
    if not os.path.exists(restart):
        run(["jpegtran", "-restart", "1", "-outfile", restart, photo])
    pictures["restart"] = restart
    webp = os.path.join(work, "photo-4896x3264.webp")
    if not os.path.exists(webp):
        run(["vips", "thumbnail", photo, webp + "[Q=90]", "4896", "--height", "3264",
             "--size", "force"])
    pictures["webp"] = webp
    photos = os.path.join(work, "batch-12mpix")
    if not os.path.isdir(photos):
        os.makedirs(photos + ".tmp", exist_ok=True)
        source = os.path.join(work, "photo-4160x3120.jpg")
        run(["vips", "thumbnail", photo, source + "[Q=95]", "4160", "--height", "3120",
             "--size", "force"])
        for i in range(200):
            # Each photo a different crop, on the 8-pixel MCUs of the 4:4:4 source, so no two
            # decode alike.
            x, y = 8 * (i % 20), 8 * (i // 20)
            run(["jpegtran", "-crop", "4000x3000+%d+%d" % (x, y), "-outfile",
                 os.path.join(photos + ".tmp", "photo-%03d.jpg" % i), source])
        os.rename(photos + ".tmp", photos)
    pictures["batch"] = photos
    return pictures


def measure(command, env=None):
    """Wall seconds and peak resident kilobytes of one run. GNU time gives the memory; the wall
    time is taken here, since GNU time rounds it to 10 ms, a tenth of the shortest runs."""
    with tempfile.NamedTemporaryFile("r", suffix=".time") as report:
        start = time.perf_counter()
        subprocess.run(["/usr/bin/time", "-q", "-f", "%M", "-o", report.name] + command,
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       env=env)
        seconds = time.perf_counter() - start
        kilobytes = report.read().split()[0]
    return seconds, int(kilobytes)


def picture_commands(relief, source, target_extension, work):
    mask = os.path.join(work, "relief.mat")
    with open(mask, "w") as f:
        f.write("3 3 1 %d\n" % OFFSET)
        for row in MASK:
            f.write(" ".join(str(v) for v in row) + "\n")
    out = lambda name: os.path.join(work, "out-%s.%s" % (name, target_extension))
    # vips' savers at relief's default quality.
    quality = "[Q=95]" if target_extension in ("jpg", "webp", "avif", "jxl") else ""
    one_thread = dict(os.environ, VIPS_CONCURRENCY="1")
    kernel = "3x3: " + " ".join(",".join(str(v) for v in row) for row in MASK)
    im_quality = ["-quality", "95"] if target_extension == "jpg" else []
    return {
        "relief": (["sh", "-c", 'rm -f "$2"; exec "$0" -q --color "$1" "$2"', relief, source,
                    out("relief")], None, out("relief")),
        "relief --threads 1": (["sh", "-c", 'rm -f "$2"; exec "$0" -q --color --threads 1 "$1" "$2"',
                                relief, source, out("relief1")], None, out("relief1")),
        "vips conv": (["vips", "conv", source, out("vips") + quality, mask,
                       "--precision", "integer"], None, out("vips")),
        "vips conv, 1 thread": (["vips", "conv", source, out("vips1") + quality, mask,
                                 "--precision", "integer"], one_thread, out("vips1")),
        "convert -morphology": ([imagemagick(), source, "-define", "convolve:bias=%.8f%%" % (OFFSET * 100 / 255),
                                 "-morphology", "Correlate", kernel] + im_quality +
                                [out("im")], None, out("im")),
    }


def table(title, results, baseline):
    base_time = statistics.median(results[baseline]["time"])
    base_memory = statistics.median(results[baseline]["memory"])
    base_size = results[baseline]["size"]
    print("\n" + title)
    print("| command | wall s | × vips | peak MB | × vips | output MB | × vips |")
    print("|---|---|---|---|---|---|---|")
    for name, figures in results.items():
        seconds = statistics.median(figures["time"])
        memory = statistics.median(figures["memory"])
        size = figures["size"]
        print("| %s | %.3f | %.2f | %.0f | %.2f | %.1f | %.2f |" % (
            name, seconds, seconds / base_time, memory / 1024, memory / base_memory,
            size / 1e6, size / base_size))


def same_pixels(first, second):
    """Whether two pictures decode to the same pixels, by libvips."""
    raws = []
    for path in (first, second):
        raw = path + ".raw"
        run(["vips", "rawsave", path, raw])
        with open(raw, "rb") as f:
            raws.append(f.read())
        os.remove(raw)
    return raws[0] == raws[1]


def bench_pictures(relief, work, rounds, quick):
    pictures = make_pictures(work, quick)
    cases = [("6144x4096 JPEG -> JPEG (quality 95)", pictures["jpeg"], "jpg"),
             ("6144x4096 PNG -> PNG", pictures["png"], "png")]
    if "big" in pictures:
        cases.append(("24576x16384 JPEG -> JPEG (quality 95)", pictures["big"], "jpg"))
    bench_cases(relief, work, rounds, cases, with_imagemagick=True)


def bench_encoders(relief, work, rounds):
    pictures = make_encoder_pictures(work)
    cases = [("8000x6000 4:2:0 JPEG -> JPEG (quality 95)", pictures["jpeg"], "jpg"),
             ("6144x4096 PNG photo -> PNG", pictures["png"], "png"),
             ("6144x4096 PNG screenshot -> PNG", pictures["screenshot"], "png"),
             ("4000x3000 LZW TIFF -> TIFF", pictures["tiff"], "tif")]
    bench_cases(relief, work, rounds, cases, with_imagemagick=False)


def bench_phones(relief, work, rounds):
    pictures = make_phone_pictures(work)
    cases = [("4000x3000 HEIC -> JPEG (quality 95)", pictures["heic"], "jpg"),
             ("4000x3000 AVIF -> JPEG (quality 95)", pictures["avif"], "jpg"),
             ("4000x3000 JPEG XL -> JPEG (quality 95)", pictures["jxl"], "jpg"),
             ("4000x3000 JPEG -> AVIF (quality 95)", pictures["jpeg"], "avif"),
             ("4000x3000 JPEG -> JPEG XL (quality 95)", pictures["jpeg"], "jxl")]
    bench_cases(relief, work, rounds, cases, with_imagemagick=False)


def bench_cases(relief, work, rounds, cases, with_imagemagick):
    for title, source, extension in cases:
        commands = picture_commands(relief, source, extension, work)
        # The 400 Mpix case is slow for ImageMagick (minutes, gigabytes): once is enough;
        # the encoder cases leave it out, and vips on one thread too.
        if "24576" in title or not with_imagemagick:
            commands.pop("convert -morphology")
        if not with_imagemagick:
            commands.pop("vips conv, 1 thread")
        # vips writes TIFF uncompressed unless asked; relief writes LZW with the predictor.
        if extension == "tif":
            lzw = os.path.join(work, "out-vips-lzw.tif")
            commands["vips conv, LZW"] = (["vips", "conv", source,
                                           lzw + "[compression=lzw,predictor=horizontal]",
                                           os.path.join(work, "relief.mat"), "--precision",
                                           "integer"], None, lzw)
        results = {name: {"time": [], "memory": []} for name in commands}
        for _ in range(rounds if "24576" not in title else max(1, rounds // 2)):
            order = list(commands)
            random.shuffle(order)
            for name in order:
                command, env, _ = commands[name]
                seconds, kilobytes = measure(command, env)
                results[name]["time"].append(seconds)
                results[name]["memory"].append(kilobytes)
        same = same_pixels(commands["relief"][2], commands["relief --threads 1"][2])
        for name, (_, _, output) in commands.items():
            results[name]["size"] = os.path.getsize(output)
            os.remove(output)
        table(title + ", medians of %d" % len(results["relief"]["time"]), results, "vips conv")
        print("relief on its default threads and on one: %s" %
              ("the same pixels" if same else "DIFFERENT PIXELS"))


def interleaved(commands, rounds):
    """Medians' inputs: each command once a round, in a new random order every round."""
    results = {name: {"time": [], "memory": []} for name in commands}
    for _ in range(rounds):
        order = list(commands)
        random.shuffle(order)
        for name in order:
            command, env = commands[name][:2]
            seconds, kilobytes = measure(command, env)
            results[name]["time"].append(seconds)
            results[name]["memory"].append(kilobytes)
    return results


def bench_decoders(relief, work, rounds, baseline=None):
    pictures = make_decoder_pictures(work)
    targets = []
    # A restart marker every MCU row, against vips and relief on one thread.
    commands = picture_commands(relief, pictures["restart"], "jpg", work)
    commands.pop("convert -morphology")
    commands.pop("vips conv, 1 thread")
    results = interleaved(commands, rounds)
    same = same_pixels(commands["relief"][2], commands["relief --threads 1"][2])
    for name, (_, _, output) in commands.items():
        results[name]["size"] = os.path.getsize(output)
        os.remove(output)
    table("8000x6000 4:2:0 JPEG, a restart marker every MCU row -> JPEG q95, medians of %d"
          % rounds, results, "vips conv")
    print("relief on its default threads and on one: %s" %
          ("the same pixels" if same else "DIFFERENT PIXELS"))
    ratio = statistics.median(results["relief"]["time"]) / statistics.median(
        results["vips conv"]["time"])
    targets.append(("restart-marker JPEG", "%.2f× vips%s" % (
        ratio, "" if same else ", DIFFERENT PIXELS"), "≤ 0.25× vips"))
    # The same picture without markers, against decoding it alone.
    commands = picture_commands(relief, pictures["jpeg"], "jpg", work)
    commands = {name: commands[name] for name in ("relief", "vips conv")}
    commands["djpeg -outfile /dev/null"] = (["djpeg", "-outfile", "/dev/null", pictures["jpeg"]],
                                            None, pictures["jpeg"])
    results = interleaved(commands, rounds)
    for name, (_, _, output) in commands.items():
        results[name]["size"] = os.path.getsize(output)
        if output != pictures["jpeg"]:
            os.remove(output)
    table("8000x6000 4:2:0 JPEG, no restart markers -> JPEG q95, medians of %d" % rounds,
          results, "vips conv")
    ratio = statistics.median(results["relief"]["time"]) / statistics.median(
        results["djpeg -outfile /dev/null"]["time"])
    targets.append(("marker-less JPEG", "%.2f× decoding alone" % ratio, "≤ 1.15× decoding alone"))
    # WebP's peak memory.
    commands = picture_commands(relief, pictures["webp"], "webp", work)
    commands = {name: commands[name] for name in ("relief", "vips conv")}
    results = interleaved(commands, rounds)
    for name, (_, _, output) in commands.items():
        results[name]["size"] = os.path.getsize(output)
        os.remove(output)
    table("4896x3264 WebP -> WebP, medians of %d" % rounds, results, "vips conv")
    targets.append(("WebP peak memory", "%.0f MB" % (
        statistics.median(results["relief"]["memory"]) / 1024), "≤ 200 MB"))
    # 200 photos of 12 Mpix as a batch, on several job counts.
    photos = pictures["batch"]
    out = os.path.join(work, "batch-12mpix-out")
    mask = os.path.join(work, "relief.mat")
    cores = os.cpu_count() or 2
    batch = 'rm -rf "$1"; out=$1; shift; exec "$0" -q --color -o "$out" "$@"'
    commands = {"relief -o (default jobs)": (["sh", "-c", batch, relief, out, photos], None)}
    if baseline:
        commands["baseline -o (its default jobs)"] = (["sh", "-c", batch, baseline, out, photos],
                                                      None)
    for jobs in sorted({(cores + 1) // 2, cores * 2 // 3, cores}):
        commands["relief -o -j %d" % jobs] = (["sh", "-c", batch, relief, out, "-j", str(jobs),
                                               photos], None)
    commands["parallel vips conv"] = (["sh", "-c", 'rm -rf "$1"; mkdir -p "$1"; ls "$2"/*.jpg | '
                                       'parallel --will-cite -j "$4" vips conv {} "$1/{/}[Q=95]" "$3" '
                                       '--precision integer', "sh", out, photos, mask,
                                       str(cores)], None)
    results = interleaved(commands, rounds)
    shutil.rmtree(out, ignore_errors=True)
    megapixels = 200 * 12
    print("\n200 photos of 4000x3000, JPEG -> JPEG q95, medians of %d" % rounds)
    print("| command | wall s | Mpix/s | × parallel vips |")
    print("|---|---|---|---|")
    base = statistics.median(results["parallel vips conv"]["time"])
    for name, figures in results.items():
        seconds = statistics.median(figures["time"])
        print("| %s | %.2f | %.0f | %.2f |" % (name, seconds, megapixels / seconds, seconds / base))
    best = min((statistics.median(f["time"]), name) for name, f in results.items()
               if name.startswith("relief"))
    default = statistics.median(results["relief -o (default jobs)"]["time"])
    measured = "default %.0f Mpix/s; best %s, %.0f Mpix/s" % (
        megapixels / default, best[1], megapixels / best[0])
    if baseline:
        before = statistics.median(results["baseline -o (its default jobs)"]["time"])
        measured += "; %.2f× the baseline's default" % (before / default)
    targets.append(("batch", measured, "≥ 1.1× the old default"))
    print("\n| case | measured | target |")
    print("|---|---|---|")
    for case, measured, target in targets:
        print("| %s | %s | %s |" % (case, measured, target))


def bench_batch(relief, work, rounds):
    """24 photos of 6 Mpix, JPEG -> JPEG: relief's batch mode against a shell loop of vips."""
    photos = os.path.join(work, "batch-in")
    if not os.path.isdir(photos):
        os.makedirs(photos)
        sample = os.path.join(os.path.dirname(__file__), "..", "examples", "chelsea.png")
        first = os.path.join(photos, "photo-00.jpg")
        run([imagemagick(), sample, "-resize", "3000x2000!", "-attenuate", "0.08",
             "+noise", "Gaussian", "-quality", "95", first])
        for i in range(1, 24):
            # Each photo different, so no cache hides the decode.
            run([imagemagick(), first, "-roll", "+%d+%d" % (37 * i, 23 * i), "-quality", "95",
                 os.path.join(photos, "photo-%02d.jpg" % i)])
    mask = os.path.join(work, "relief.mat")
    out = os.path.join(work, "batch-out")
    loop = ('rm -rf "$1"; mkdir -p "$1"; for f in "$2"/*.jpg; do '
            'vips conv "$f" "$1/$(basename "$f")[Q=95]" "$3" --precision integer; done')
    commands = {
        "relief --output-dir": (["sh", "-c", 'rm -rf "$2"; exec "$0" -q --color -o "$2" "$1"',
                                 relief, photos, out], None),
        "relief --output-dir --jobs 1": (["sh", "-c",
                                          'rm -rf "$2"; exec "$0" -q --color --jobs 1 -o "$2" "$1"',
                                          relief, photos, out], None),
        "shell loop of vips conv": (["sh", "-c", loop, "sh", out, photos, mask], None),
    }
    results = {name: {"time": [], "memory": [], "size": 1} for name in commands}
    for _ in range(rounds):
        order = list(commands)
        random.shuffle(order)
        for name in order:
            seconds, kilobytes = measure(*commands[name])
            results[name]["time"].append(seconds)
            results[name]["memory"].append(kilobytes)
    print("\n24 photos of 6 Mpix, JPEG -> JPEG, medians of %d" % rounds)
    print("| command | wall s | × vips loop |")
    print("|---|---|---|")
    base = statistics.median(results["shell loop of vips conv"]["time"])
    for name, figures in results.items():
        seconds = statistics.median(figures["time"])
        print("| %s | %.2f | %.2f |" % (name, seconds, seconds / base))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("relief")
    parser.add_argument("work")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--quick", action="store_true", help="no 400 Mpix picture, 3 rounds")
    parser.add_argument("--batch", action="store_true", help="the batch case only")
    parser.add_argument("--encoders", action="store_true",
                        help="the encoder cases only: 48 Mpix JPEG, 25 Mpix PNGs, 12 Mpix TIFF")
    parser.add_argument("--phones", action="store_true",
                        help="the newer formats only: 12 Mpix HEIC, AVIF and JPEG XL to JPEG, "
                        "JPEG to AVIF and JPEG XL")
    parser.add_argument("--baseline", help="with --decoders: an earlier relief, whose batch "
                        "on its default jobs runs beside this one's")
    parser.add_argument("--decoders", action="store_true",
                        help="the decoder cases only: 48 Mpix JPEG with and without restart "
                             "markers, 16 Mpix WebP, a batch of 200 photos of 12 Mpix")
    arguments = parser.parse_args()
    os.makedirs(arguments.work, exist_ok=True)
    rounds = 3 if arguments.quick else arguments.rounds
    relief = os.path.abspath(arguments.relief)
    print("relief_bench: %d cores; vips %s" % (
        os.cpu_count(), subprocess.run(["vips", "--version"], capture_output=True,
                                       text=True).stdout.strip()))
    if arguments.batch:
        bench_batch(relief, arguments.work, rounds)
    elif arguments.encoders:
        bench_encoders(relief, arguments.work, rounds)
    elif arguments.phones:
        bench_phones(relief, arguments.work, rounds)
    elif arguments.decoders:
        bench_decoders(relief, arguments.work, rounds,
                       arguments.baseline and os.path.abspath(arguments.baseline))
    else:
        bench_pictures(relief, arguments.work, rounds, arguments.quick)
        bench_encoders(relief, arguments.work, rounds)
        bench_phones(relief, arguments.work, rounds)


if __name__ == "__main__":
    main()
