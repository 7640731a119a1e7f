/*
 * Maps each verdict to its fixed word and tells which ones succeed: only Verified and Unverified
 * do, and Failed, like any value outside the switch, yields FAILED.
 */
#include "engine/dump_verdict.h"

QString dump_verdict_word(DumpVerdict verdict)
{
    switch (verdict) {
    case DumpVerdict::Verified:
        return QStringLiteral("VERIFIED");
    case DumpVerdict::Unverified:
        return QStringLiteral("UNVERIFIED");
    case DumpVerdict::Truncated:
        return QStringLiteral("TRUNCATED");
    case DumpVerdict::Incomplete:
        return QStringLiteral("INCOMPLETE");
    case DumpVerdict::Failed:
        break;
    }
    return QStringLiteral("FAILED");
}

bool dump_verdict_succeeds(DumpVerdict verdict)
{
    return verdict == DumpVerdict::Verified || verdict == DumpVerdict::Unverified;
}
