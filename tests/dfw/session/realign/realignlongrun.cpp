/*
 * Drives one session on one model line through the same period of faults and calls over and over,
 * and compares each later period with the second, call by call. Open has to succeed before the
 * periods start. Figures gathers the counts across all periods, and its call count also decides
 * when PeriodsUntil stops. The first difference found is kept as text and noted there.
 */
#include "tests/dfw/session/realign/realignlongrun.h"

namespace tdcmodel {

namespace {

// Queries numbered from here keep the same number of digits through millions of calls.
constexpr int kFirstQuery = 1000000;

}  // namespace

LongRun::LongRun(InstrumentKind kind, bool serial, LONG timeoutMs)
    : m_name(std::string("long run, ") + KindName(kind) + (serial ? ", serial" : ", socket")),
      m_timeoutMs(timeoutMs),
      m_line(kind),
      m_client(m_line, serial, timeoutMs, kFirstQuery)
{
    m_line.Instrument().SetAnswerTime(milliseconds(1));
    m_figures.runs = 1;
}

bool LongRun::Open()
{
    if (SUCCEEDED(m_client.Open())) return true;
    m_figures.openFailed = 1;
    m_figures.Note(m_name + ": the session did not open on the model: " + m_client.OpenError());
    return false;
}

std::vector<Fault> LongRun::PeriodFaults(LONG timeoutMs)
{
    using Kind = Fault::Kind;
    // Lateness is given in tenths of the time-out: 15 under 100 ms makes 150 ms. Multiplying
    // before dividing keeps the fraction, so 5 under 25 ms gives 12 ms and not 0.
    const auto fault = [&](Kind kind, FaultOn on, int lateTenths = 0) {
        Fault made;
        made.kind = kind;
        made.on = on;
        made.late = milliseconds(lateTenths * timeoutMs / 10);
        return made;
    };
    std::vector<Fault> faults = {
        fault(Kind::Late, FaultOn::Command, 15),   fault(Kind::Lost, FaultOn::Command),
        fault(Kind::Lost, FaultOn::Idn),           fault(Kind::LostReply, FaultOn::Command),
        fault(Kind::Late, FaultOn::Idn, 15),       fault(Kind::Streaming, FaultOn::Command),
        fault(Kind::HeldOutput, FaultOn::Command, 30), fault(Kind::Extra, FaultOn::Command),
        fault(Kind::Unasked, FaultOn::Command, 5), fault(Kind::Garbled, FaultOn::Command),
        fault(Kind::Cut, FaultOn::Command),        fault(Kind::Stray, FaultOn::Command, 5),
        fault(Kind::LookAlike, FaultOn::Command, 15),
    };
    // These indices are positions in the list above: 10 is the Cut, 11 the Stray, 12 the
    // LookAlike. Reordering or inserting faults there means moving them too.
    faults[10].cutAt = 2;
    faults[10].restNever = true;
    faults[11].text = "+0";
    faults[12].pieces = {"5\n" + std::string(ModelInstrument::kIdentity)};
    return faults;
}

std::vector<CallSpec> LongRun::PeriodCalls()
{
    std::vector<CallSpec> calls;
    // Four rounds of the twelve mixed calls and the two calls below make 50 calls a period.
    for (int i = 0; i < 4; ++i) {
        const std::vector<CallSpec> mixed = MixedCalls();
        calls.insert(calls.end(), mixed.begin(), mixed.end());
    }
    calls.push_back({CallKind::Clear, 64, false});
    calls.push_back({CallKind::IdnQuery, 64, false});
    return calls;
}

std::vector<CallShape> LongRun::Period()
{
    ModelInstrument& instrument = m_line.Instrument();
    // Faults of the last period that found no message to strike would otherwise add to the new
    // ones, and the periods would no longer begin alike.
    instrument.ForgetFaults();
    for (const Fault& fault : PeriodFaults(m_timeoutMs)) instrument.QueueFault(fault);
    std::vector<CallShape> shapes;
    const Time start = m_line.Clock().Now();
    for (const CallSpec& spec : PeriodCalls()) {
        const CallResult result = m_client.Call(spec);
        m_figures.Count(m_figures.calls, spec, result, m_client, m_name);
        shapes.push_back(ShapeOf(result));
    }
    m_periodTime = m_line.Clock().Now() - start;
    m_figures.endlessWaits = m_line.EndlessWaits();
    return shapes;
}

int LongRun::PeriodsUntil(int calls)
{
    // Only whole periods run: asked for 120 calls, a new run makes three periods, 150 calls.
    while (Calls() < calls) {
        const std::vector<CallShape> shapes = Period();
        const int period = m_periods++;
        if (period == 1) m_second = shapes;
        // Period 0 starts from the open and period 1 is the reference, so comparing begins with
        // period 2. After a difference the periods go on, uncompared, until the calls are made.
        if (period <= 1 || m_firstDiffering >= 0) continue;
        for (size_t i = 0; i < shapes.size(); ++i)
            if (!(shapes[i] == m_second[i])) {
                m_firstDiffering = period;
                m_difference = "period " + std::to_string(period) + " call " + std::to_string(i) + " (" +
                               CallKindName(PeriodCalls()[i].kind) + "): " + ShapeText(shapes[i]) +
                               "; period 1: " + ShapeText(m_second[i]);
                m_figures.stateDiffers = 1;
                m_figures.Note(m_name + ": " + m_difference);
                break;
            }
        ++m_figures.stateChecked;
    }
    return m_firstDiffering;
}

}  // namespace tdcmodel
