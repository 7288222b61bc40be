/*
 * Supplies the --help text as one string: the usage form, each option in its short and long
 * spelling, the palette forms accepted, the progress line shown on a terminal and what exit
 * statuses 0, 1 and 2 mean.
 */
#include "CommandLine.h"
#include "Translation.h"

const char* UsageText()
{
    // The literals join into one string with embedded newlines that ends in a newline, since main
    // adds none when it writes the text for --help after passing it through AfxTr.
    return AfxTrNoop(
        "Usage: tavrel-filter [OPTION]... [--] PALETTE.act IMAGE.bmp...\n"
           "Recolours each 24-bit BMP image in place against the first 16 colours of the\n"
           "palette, then prints how many files were filtered. A file named more than once,\n"
           "by any name or link, is filtered once. The palette may be an ACT (768 or 772\n"
           "bytes), GIMP, JASC-PAL, RIFF PAL or HEX file, known by its content.\n"
           "\n"
           "  -o, --output-dir=DIR  write each image's filtered copy to the folder DIR,\n"
           "                        under the image's own name, and leave the images as\n"
           "                        they are; a file of that name in DIR is replaced\n"
           "  -n, --dry-run         check each image as a run would and tell what it would\n"
           "                        do; write nothing\n"
           "  -v, --verbose         print the palette's form and colours, then a line for\n"
           "                        each image filtered, with the share of its pixels that\n"
           "                        matched the palette\n"
           "  -q, --quiet           print no summary and no progress; errors are still told\n"
           "  -h, --help            show this text and exit\n"
           "  -V, --version         show the version and exit\n"
           "  --                    end of options: the names that follow may start with '-'\n"
           "\n"
           "On a terminal, a run longer than a second shows its progress on standard error.\n"
           "\n"
           "Exit status: 0 when every image was filtered, 1 when any failed,\n"
           "2 when the command line or the palette is unusable.\n"
           "\n"
           "See tavrel-filter(1) for more.\n");
}
