// The two sets of rules the programs run under: Linux behaviour by default,
// the DOS behaviour of the programs' home platform under MUTAR_COMPAT=dos.
#pragma once

// true under MUTAR_COMPAT=dos: text-mode standard streams (unless
// MUTAR_STDIO says otherwise), the banner on every run, pattern files read
// as text with a last line that has no line end unused and over-long lines
// cut into pieces, and an empty number reading as 0. false by default:
// standard streams pass every byte, the banner only on a terminal and
// never under /q, pattern lines read whole, an empty number refused.
extern bool dosON;

// Sets dosON from the environment variable MUTAR_COMPAT: "dos" for the DOS
// rules; unset or empty for Linux behaviour. Any other value (the case
// counts) fails with "Illegal MUTAR_COMPAT value: %s" and exit code 6,
// printed with a plain LF whatever outputON says. Call before anything is
// written, and before stdiomode.
void compatmode();
