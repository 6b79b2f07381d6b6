/*
 * Gathers discovered units into row texts and hands them to the list view in batches. UnitRows
 * holds the pending rows and their MACs for one list and appends them all on flush or when it is
 * destroyed. UnitListing owns at most one UnitRows at a time and uses a single-shot timer and an
 * elapsed timer to decide when to flush. Resetting UnitListing's optional is what lists the rows,
 * since the UnitRows destructor flushes them.
 */
#include "wizard/unit_list.h"

#include "protocol/packet_process.h"
#include "ui/list_view.h"
#include "ui/main_window.h"

#include <QLoggingCategory>

#include <algorithm>

Q_DECLARE_LOGGING_CATEGORY(lcDiscovery)

namespace wizard {

UnitRows::UnitRows(ui::ListView& units) : units_(&units) {}

ui::ListView* UnitRows::list() const
{
    return units_;
}

int UnitRows::next_row() const
{
    // Rows already in the view plus gathered ones; once the list is deleted, the QPointer is null
    // and this gives 0.
    return units_ ? units_->rowCount() + int(rows_.size()) : 0;
}

bool UnitRows::full() const
{
    return next_row() >= max_listed_units;
}

bool UnitRows::add(const proto::DiscoveredUnit& unit)
{
    if (!units_)
        return false;
    // Both the view and the pending set are checked, so a MAC repeated within one burst is dropped
    // as well.
    if (units_->hasCellText(ui::Main::col_mac, unit.mac) || macs_.contains(unit.mac)) {
        qCDebug(lcDiscovery).nospace().noquote()
            << "unit dropped: MAC " << unit.mac << " (" << unit.ip << ") already listed";
        return false;
    }
    if (full()) {
        qCDebug(lcDiscovery).nospace().noquote()
            << "unit dropped: MAC " << unit.mac << " (" << unit.ip << "), the list is full";
        return false;
    }
    const int index = next_row();
    // The first pending row takes the view's own last appended row, and each later one follows its
    // predecessor. With 3 rows in the view and none gathered, the new row is No 4.
    const int last_added = rows_.isEmpty() ? units_->lastAddedRow() : index - 1;
    rows_.append(QStringList{
        QString::number(index + 1), unit.hostname,  unit.ip,         unit.mac,
        unit.gateway,               unit.netmask,   unit.broadcast,  unit.dns,
        unit.lan_port,              unit.model,     unit.fw_version, unit.mode,
        QString::number(std::int32_t(unit.ip_value)), QString::number(last_added + 101),
    });
    macs_.insert(unit.mac);
    qCDebug(lcDiscovery).nospace().noquote()
        << "unit listed: MAC " << unit.mac << " address " << unit.ip << " row " << index + 1;
    return true;
}

void UnitRows::discard()
{
    rows_.clear();
    macs_.clear();
}

void UnitRows::flush()
{
    if (rows_.isEmpty())
        return;
    if (units_)
        units_->appendRows(rows_, 2, 2);
    // Cleared even when the list is gone, so the rows are dropped rather than kept.
    rows_.clear();
    macs_.clear();
}

UnitListing::UnitListing()
{
    timer_.setSingleShot(true);
    timer_.callOnTimeout([this] { flush(); });
}

bool UnitListing::add(ui::ListView& list, const proto::DiscoveredUnit& unit)
{
    // Rows pending for a different list are appended to that list before gathering starts for this
    // one.
    if (rows_ && rows_->list() != &list)
        flush();
    if (!rows_)
        rows_.emplace(list);
    const bool gathered = rows_->add(unit);
    if (gathered && !timer_.isActive()) {
        // The delay is what remains of the interval since the last listing: 10 ms after a listing,
        // the timer gets 15 ms; with no listing yet, or one 25 ms or more ago, it fires after 0
        // ms.
        const qint64 since = since_.isValid() ? since_.elapsed() : interval_ms;
        timer_.start(int(std::clamp<qint64>(interval_ms - since, 0, interval_ms)));
    }
    return gathered;
}

void UnitListing::flush()
{
    timer_.stop();
    if (!rows_)
        return;
    const bool listing = !rows_->empty();
    // since_ restarts only when rows were actually listed, so an empty flush does not delay the
    // next batch.
    rows_.reset();  // lists them
    if (listing)
        since_.start();
}

void UnitListing::discard()
{
    timer_.stop();
    if (!rows_)
        return;
    // Clearing first leaves the destructor's flush nothing to append.
    rows_->discard();
    rows_.reset();
}

}  // namespace wizard
