/*
 * Shows a source disk and four destination bays with their names and details, and posts an event
 * when the user picks a source or ejects disks. Details arrive by bay name through setDiskInfo,
 * which finds the row and passes them to the setter for that kind of row. The flag slotAisSource_
 * drives the layout: while it is set, the Slot-A destination row is hidden and the other rows
 * move. After the flag changes, showSlotAForSource and changeLocation must both run, as they do in
 * the constructor and in selectSourceDiksPopup. A destination row counts as oversize while its
 * text colour is pure red.
 */
#include "DiskInfoViewController.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "Common/ElidedLabel.h"
#include "Common/FieldStart.h"
#include "EventCenter/EventCenter.h"
#include "Ulvane_MainWindows/FrameGeometry.h"

namespace {

// Must stay above kRowTitles, which copies it while the file's constants are initialised in order.
// It is also the single entry that initDiskVolume puts in the popup.
const QString kSourceTitle = QStringLiteral("Source Disk (Slot-A)");
const std::array<QString, 5> kRowTitles = {
    kSourceTitle, QStringLiteral("Destination Disk (Slot-A)"), QStringLiteral("Destination Disk (Slot-B)"),
    QStringLiteral("Destination Disk (Slot-C)"), QStringLiteral("Destination Disk (Slot-D)")};
// Used to build object names, so these have no hyphen. This array, kRowTitles and kBayNames are
// all indexed by row and must keep the same order.
const std::array<QString, 5> kRowNames = {QStringLiteral("Source"), QStringLiteral("SlotA"),
                                          QStringLiteral("SlotB"), QStringLiteral("SlotC"),
                                          QStringLiteral("SlotD")};
// The spellings rowForBay accepts; a bay renamed here must be renamed there too.
const std::array<QString, 5> kBayNames = {QStringLiteral("Source"), QStringLiteral("Slot-A"),
                                          QStringLiteral("Slot-B"), QStringLiteral("Slot-C"),
                                          QStringLiteral("Slot-D")};
// Loops over the destinations follow this order, which also sets the order of the names in
// OverSizeVolume.
constexpr std::array<DiskRow, 4> kDestinations = {DiskRow::SlotA, DiskRow::SlotB, DiskRow::SlotC,
                                                  DiskRow::SlotD};

// Destination rows are stacked in groups of 94 points from the bottom: Slot-D lowest, Slot-A highest.
constexpr double kGroupHeight = 94;
// Relies on the slot enumerators being consecutive with Slot-D last. Slot-D then gets 0, Slot-C
// 94, Slot-B 188 and Slot-A 3 * 94 = 282.
double groupOffset(DiskRow row) {
    return kGroupHeight * (static_cast<int>(DiskRow::SlotD) - static_cast<int>(row));
}

// The parent widget owns the label, so the pointers kept in a row are never deleted by hand.
QLabel* makeLabel(QWidget* parent, const QString& name, const QString& text = {}) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    return label;
}

// Models, serial numbers and sizes can be longer than their field: they are cut in the middle.
QLabel* makeValue(QWidget* parent, const QString& name) {
    auto* label = new ElidedLabel(parent);
    label->setObjectName(name);
    return label;
}

} // namespace

DiskInfoViewController::DiskInfoViewController(EventCenter& center, QWidget* parent)
    : QWidget(parent), center_(center), sourcePopup_(new QComboBox(this)),
      ejectSourceDiskBtn_(new QPushButton(QStringLiteral("Eject"), this)),
      ejectTargetDiskBtn_(new QPushButton(QStringLiteral("Eject All"), this)) {
    setFixedSize(kWidth, kHeight);
    setObjectName(QStringLiteral("DiskInfoViewController"));
    // Child widgets inherit this font, so the rows, popup and buttons need no size of their own.
    QFont small = font();
    small.setPixelSize(11);
    setFont(small);

    // The rows must exist before anything below calls controls() or loops over rows_.
    for (DiskRow row : {DiskRow::Source, DiskRow::SlotA, DiskRow::SlotB, DiskRow::SlotC, DiskRow::SlotD})
        rows_[index(row)] = makeRow(row);
    // Only records the colour; no palette changes until setRowTextColor runs.
    colors_.fill(QColor(Qt::black));

    // The Source row stays where it is; the destination rows move with changeLocation.
    sourcePopup_->setObjectName(QStringLiteral("SourcePopup"));
    sourcePopup_->setIconSize(QSize(16, 16));
    setWidgetFrame(sourcePopup_, {0, 470, 210, 26}, kHeight);
    ejectSourceDiskBtn_->setObjectName(QStringLiteral("EjectSourceDiskBtn"));
    setWidgetFrame(ejectSourceDiskBtn_, {215, 470, 85, 26}, kHeight);
    ejectTargetDiskBtn_->setObjectName(QStringLiteral("EjectTargetDiskBtn"));
    setWidgetFrame(ejectTargetDiskBtn_, {205, 352, 95, 26}, kHeight);
    const DiskRowControls& source = controls(DiskRow::Source);
    // The source name field lies in the same place as the popup. initDiskVolume hides the field,
    // so the user sees the popup while the field still holds the text that Source() returns.
    setWidgetFrame(source.volume, {0, 470, 210, 22}, kHeight);
    // The four source lines step down by 16 and are 15 high, giving y values of 446, 430, 414 and
    // 398 with a gap of 1 between them.
    const double top = 446;
    setWidgetFrame(source.labelModel, {0, top, 68, 15}, kHeight);
    setWidgetFrame(source.labelSN, {0, top - 16, 68, 15}, kHeight);
    setWidgetFrame(source.labelAvailable, {0, top - 32, 68, 15}, kHeight);
    setWidgetFrame(source.labelCapacity, {0, top - 48, 68, 15}, kHeight);
    setWidgetFrame(source.model, {72, top, 228, 15}, kHeight);
    setWidgetFrame(source.sn, {72, top - 16, 228, 15}, kHeight);
    setWidgetFrame(source.available, {72, top - 32, 228, 15}, kHeight);
    setWidgetFrame(source.capacity, {72, top - 48, 228, 15}, kHeight);

    // activated fires when the user picks an entry, even the current one, but not when code fills
    // the popup or sets its index. Code that changes the source itself must update the flag and
    // layout too.
    connect(sourcePopup_, &QComboBox::activated, this, [this] { selectSourceDiksPopup(); });
    connect(ejectSourceDiskBtn_, &QPushButton::clicked, this, [this] { ejectSoureDisk(); });
    connect(ejectTargetDiskBtn_, &QPushButton::clicked, this, [this] { ejectTargetDisks(); });

    // Set directly rather than through setSlotAisSource, because the placeholder titles of Source
    // and Slot-A differ and comparing them would give false.
    slotAisSource_ = true;
    overSize_.fill(false);
    raid_.fill(false);
    hasBootDisk_ = false;
    tabStep_ = 0;
    initDiskVolume();
    initDiskInfo(QString());
    // This shows the details of every row, Slot-A included, so showSlotAForSource has to come
    // after it to hide Slot-A again.
    hiddenDiskInfo(false);
    showSlotAForSource();
    changeLocation();
}

// Creates the widgets of one row without placing them: the constructor places the source row and
// changeLocation the destinations. All of them are children of this widget.
DiskRowControls DiskInfoViewController::makeRow(DiskRow row) {
    const QString& name = kRowNames[index(row)];
    DiskRowControls c;
    c.volume = new QLineEdit(this);
    c.volume->setObjectName(name + QStringLiteral("Volume"));
    FieldStart::keepInView(*c.volume);
    c.model = makeValue(this, QStringLiteral("ModelOf") + name);
    c.sn = makeValue(this, QStringLiteral("SNOf") + name);
    c.available = makeValue(this, QStringLiteral("AvailableOf") + name);
    c.capacity = makeValue(this, QStringLiteral("CapacityOf") + name);
    c.labelModel = makeLabel(this, QStringLiteral("Label_Model_") + name, QStringLiteral("Model :"));
    c.labelSN = makeLabel(this, QStringLiteral("Label_SN_") + name, QStringLiteral("S/N :"));
    c.labelAvailable =
        makeLabel(this, QStringLiteral("Label_Available_") + name, QStringLiteral("Available :"));
    c.labelCapacity = makeLabel(this, QStringLiteral("Label_Capacity_") + name, QStringLiteral("Capacity :"));
    // The source row gets no RAID mark and no bay label, so code that handles any row must check
    // these before use, as setVolumeHidden does with bay.
    if (row != DiskRow::Source) {
        c.raid = makeLabel(this, QStringLiteral("Label_RaidDisk_") + name, QStringLiteral("RAID"));
        QFont bold = c.raid->font();
        bold.setBold(true);
        c.raid->setFont(bold);
        c.raid->setStyleSheet(QStringLiteral("color: #b00000;"));
        c.raid->hide();
        c.bay = makeLabel(this, QStringLiteral("Label_Bay_") + name,
                          kBayNames[index(row)] + QStringLiteral(" :"));
        c.bay->setFont(bold);
    }
    return c;
}

// The match is exact and case-sensitive: "Slot-A" is found, "SlotA" is not. For an unknown name
// setDiskInfo and setTextColor do nothing.
std::optional<DiskRow> DiskInfoViewController::rowForBay(const QString& bay) {
    if (bay == QLatin1String("Source"))
        return DiskRow::Source;
    if (bay == QLatin1String("Slot-A"))
        return DiskRow::SlotA;
    if (bay == QLatin1String("Slot-B"))
        return DiskRow::SlotB;
    if (bay == QLatin1String("Slot-C"))
        return DiskRow::SlotC;
    if (bay == QLatin1String("Slot-D"))
        return DiskRow::SlotD;
    return std::nullopt;
}

// Puts the name fields and popup back to their placeholder titles and makes all the names
// read-only. Details, colours, RAID flags and slotAisSource_ are left as they are.
void DiskInfoViewController::initDiskVolume() {
    sourcePopup_->clear();
    sourcePopup_->addItem(kSourceTitle);
    for (std::size_t i = 0; i < rows_.size(); ++i)
        FieldStart::setText(*rows_[i].volume, kRowTitles[i]);
    SourceVolume()->hide();
    for (const DiskRowControls& row : rows_)
        setVolumeEditable(row.volume, false);
}

void DiskInfoViewController::setVolumeEditable(QLineEdit* field, bool editable) {
    // A name that cannot be edited reads as a label.
    field->setReadOnly(!editable);
    field->setFrame(editable);
    QFont font = field->font();
    font.setBold(!editable);
    field->setFont(font);
    QPalette palette = field->palette();
    // The Disabled group is included because DisabledItem can disable the field; without it a
    // read-only name would show a filled background while locked. Making the field editable again
    // takes the application's own Base colour.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setColor(group, QPalette::Base,
                         editable ? QApplication::palette().color(group, QPalette::Base)
                                  : QColor(Qt::transparent));
    field->setPalette(palette);
}

void DiskInfoViewController::setVolumeHidden(DiskRow row, bool hidden) {
    const DiskRowControls& c = controls(row);
    c.volume->setHidden(hidden);
    if (c.bay)
        c.bay->setHidden(hidden);
}

// Writes the same text into the four detail values of every row, so an empty string blanks them.
// Names and captions stay.
void DiskInfoViewController::initDiskInfo(const QString& text) {
    for (const DiskRowControls& row : rows_) {
        row.model->setText(text);
        row.sn->setText(text);
        row.available->setText(text);
        row.capacity->setText(text);
    }
}

void DiskInfoViewController::setDiskInfo(const QString& bay, const QString& volume, const QString& model,
                                         const QString& serial, const QString& available,
                                         const QString& capacity, bool labelHidden, bool isRaidDisk) {
    const std::optional<DiskRow> row = rowForBay(bay);
    if (!row)
        return;
    switch (*row) {
    case DiskRow::Source:
        setSourceInfo(volume, model, serial, available, capacity, labelHidden);
        break;
    case DiskRow::SlotA:
        // Slot-A ignores the labelHidden given by the caller, since its visibility depends on
        // slotAisSource_ alone.
        setSlotAInfo(volume, model, serial, available, capacity, slotAisSource_, isRaidDisk);
        break;
    default:
        setDestinationInfo(*row, volume, model, serial, available, capacity, labelHidden, isRaidDisk);
        break;
    }
}

// Changes text only. Callers set visibility and RAID state afterwards.
void DiskInfoViewController::setRowValues(DiskRow row, const QString& volume, const QString& model,
                                          const QString& serial, const QString& available,
                                          const QString& capacity) {
    const DiskRowControls& c = controls(row);
    FieldStart::setText(*c.volume, volume);
    c.model->setText(model);
    c.sn->setText(serial);
    c.available->setText(available);
    c.capacity->setText(capacity);
}

void DiskInfoViewController::setSourceInfo(const QString& volume, const QString& model, const QString& serial,
                                           const QString& available, const QString& capacity,
                                           bool labelHidden) {
    setRowValues(DiskRow::Source, volume, model, serial, available, capacity);
    hiddenSourceInfo(labelHidden);
}

void DiskInfoViewController::setSlotAInfo(const QString& volume, const QString& model, const QString& serial,
                                          const QString& available, const QString& capacity, bool,
                                          bool isRaidDisk) {
    // Slot-A's labels follow whether it is the source, whatever the caller asks.
    setRowValues(DiskRow::SlotA, volume, model, serial, available, capacity);
    // Has to be stored before showSlotAForSource, which reads it to decide whether the RAID mark
    // shows.
    raid_[index(DiskRow::SlotA)] = isRaidDisk;
    showSlotAForSource();
}

void DiskInfoViewController::setSlotBInfo(const QString& volume, const QString& model, const QString& serial,
                                          const QString& available, const QString& capacity, bool labelHidden,
                                          bool isRaidDisk) {
    setDestinationInfo(DiskRow::SlotB, volume, model, serial, available, capacity, labelHidden, isRaidDisk);
}

void DiskInfoViewController::setSlotCInfo(const QString& volume, const QString& model, const QString& serial,
                                          const QString& available, const QString& capacity, bool labelHidden,
                                          bool isRaidDisk) {
    setDestinationInfo(DiskRow::SlotC, volume, model, serial, available, capacity, labelHidden, isRaidDisk);
}

void DiskInfoViewController::setSlotDInfo(const QString& volume, const QString& model, const QString& serial,
                                          const QString& available, const QString& capacity, bool labelHidden,
                                          bool isRaidDisk) {
    setDestinationInfo(DiskRow::SlotD, volume, model, serial, available, capacity, labelHidden, isRaidDisk);
}

// Takes destination rows only, because it uses the RAID mark that the source row does not have.
// Slot-A goes through setSlotAInfo instead.
void DiskInfoViewController::setDestinationInfo(DiskRow row, const QString& volume, const QString& model,
                                                const QString& serial, const QString& available,
                                                const QString& capacity, bool labelHidden, bool isRaidDisk) {
    setRowValues(row, volume, model, serial, available, capacity);
    hiddenRowInfo(row, labelHidden);
    // The mark shows only for a RAID disk whose details are visible. The flag below is kept even
    // when the mark is hidden, so hiding the details does not lose the RAID state.
    controls(row).raid->setHidden(!isRaidDisk || labelHidden);
    raid_[index(row)] = isRaidDisk;
}

void DiskInfoViewController::hiddenDiskInfo(bool hidden) {
    for (DiskRow row : {DiskRow::Source, DiskRow::SlotA, DiskRow::SlotB, DiskRow::SlotC, DiskRow::SlotD})
        hiddenRowInfo(row, hidden);
}

// Covers the four captions and four values. The name field, bay label and RAID mark are separate,
// so hiding a whole row also takes setVolumeHidden and a change to the mark.
void DiskInfoViewController::hiddenRowInfo(DiskRow row, bool hidden) {
    const DiskRowControls& c = controls(row);
    for (QLabel* label :
         {c.model, c.sn, c.available, c.capacity, c.labelModel, c.labelSN, c.labelAvailable, c.labelCapacity})
        label->setHidden(hidden);
}

void DiskInfoViewController::setTextColor(const QString& bay, const QColor& color) {
    if (const std::optional<DiskRow> row = rowForBay(bay))
        setRowTextColor(*row, color);
}

// Colours the name, captions and values of a row, but not its bay label or RAID mark. It starts
// from each widget's present palette, so the background set by setVolumeEditable survives.
void DiskInfoViewController::setRowTextColor(DiskRow row, const QColor& color) {
    const DiskRowControls& c = controls(row);
    for (QWidget* widget :
         std::initializer_list<QWidget*>{c.volume, c.model, c.sn, c.available, c.capacity, c.labelModel,
                                         c.labelSN, c.labelAvailable, c.labelCapacity}) {
        // A locked control keeps the Disabled group's colours, so that it looks disabled.
        QPalette palette = widget->palette();
        for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
            // Labels draw with WindowText and line edits with Text, so both roles are set for the
            // mixed list of widgets.
            palette.setColor(group, QPalette::WindowText, color);
            palette.setColor(group, QPalette::Text, color);
        }
        widget->setPalette(palette);
    }
    colors_[index(row)] = color;
    // The colour doubles as the oversize state. Only exact Qt::red sets it: the darker #b00000 of
    // the RAID mark would not, and any other colour clears it. The source row is never marked.
    if (row != DiskRow::Source)
        overSize_[index(row)] = color == QColor(Qt::red);
}

// Includes Slot-A even while its row is hidden, so the row has the right state when it appears.
// The source name stays read-only.
void DiskInfoViewController::setTargetDiskVolumeEditable(bool editable) {
    for (DiskRow row : kDestinations)
        setVolumeEditable(controls(row).volume, editable);
}

// Disabling is separate from read-only: enabling the fields again brings back whichever editable
// state setVolumeEditable last gave them.
void DiskInfoViewController::DisabledItem(bool disabled) {
    ejectSourceDiskBtn_->setDisabled(disabled);
    ejectTargetDiskBtn_->setDisabled(disabled);
    sourcePopup_->setDisabled(disabled);
    for (const DiskRowControls& row : rows_)
        row.volume->setDisabled(disabled);
}

// Slot-A is the source when the first popup entry is selected and both name fields hold the same
// text, so the names must be up to date before this runs. It changes only the flag; the rows
// follow when showSlotAForSource and changeLocation are called.
void DiskInfoViewController::setSlotAisSource() {
    slotAisSource_ = sourcePopup_->currentIndex() == 0 && Source() == SlotA();
}

void DiskInfoViewController::showSlotAForSource() {
    const DiskRowControls& slotA = controls(DiskRow::SlotA);
    setVolumeHidden(DiskRow::SlotA, slotAisSource_);
    hiddenRowInfo(DiskRow::SlotA, slotAisSource_);
    // The RAID mark needs its own line because hiddenRowInfo does not touch it.
    slotA.raid->setHidden(slotAisSource_ || !raid_[index(DiskRow::SlotA)]);
}

void DiskInfoViewController::changeLocation() {
    // The base keeps the top visible group at the same height. With Slot-A as source, Slot-B is on
    // top at 96 + 188 = 284; otherwise Slot-A is, at 2 + 282 = 284.
    const double base = slotAisSource_ ? 96 : 2;
    for (DiskRow row : kDestinations) {
        if (row == DiskRow::SlotA && slotAisSource_)
            continue;
        // Each group is built upwards from y0: capacity, available, serial number and model 16
        // apart, then the name at y0 + 70. The name ends at y0 + 92, which leaves 2 free below the
        // next group.
        const double y0 = base + groupOffset(row);
        const DiskRowControls& c = controls(row);
        setWidgetFrame(c.labelCapacity, {0, y0, 60, 15}, kHeight);
        setWidgetFrame(c.labelAvailable, {0, y0 + 16, 60, 15}, kHeight);
        setWidgetFrame(c.labelSN, {0, y0 + 32, 60, 15}, kHeight);
        setWidgetFrame(c.labelModel, {0, y0 + 48, 60, 15}, kHeight);
        setWidgetFrame(c.capacity, {72, y0, 120, 15}, kHeight);
        setWidgetFrame(c.available, {72, y0 + 16, 120, 15}, kHeight);
        setWidgetFrame(c.sn, {72, y0 + 32, 120, 15}, kHeight);
        setWidgetFrame(c.model, {72, y0 + 48, 120, 15}, kHeight);
        setWidgetFrame(c.raid, {220, y0, 60, 15}, kHeight);
        setWidgetFrame(c.volume, {72, y0 + 70, 120, 22}, kHeight);
        setWidgetFrame(c.bay, {0, y0 + 70, 68, 22}, kHeight);
    }
    setVolumeHidden(DiskRow::SlotA, slotAisSource_);
    hiddenRowInfo(DiskRow::SlotA, slotAisSource_);
}

// Each call moves the focus to Slot-B, Slot-C, Slot-D and then Slot-B again, whichever field has
// the focus now. Slot-A is not part of the cycle.
void DiskInfoViewController::changeTargetDiskFocus() {
    constexpr std::array<DiskRow, 3> order = {DiskRow::SlotB, DiskRow::SlotC, DiskRow::SlotD};
    controls(order[static_cast<std::size_t>(tabStep_)]).volume->setFocus(Qt::TabFocusReason);
    // Keeps tabStep_ between 0 and 2, since it indexes the array above without a check.
    tabStep_ = (tabStep_ + 1) % 3;
}

bool DiskInfoViewController::isOverSize_AllDisks() const {
    return isOverSize_SlotB() && isOverSize_SlotC() && isOverSize_SlotD();
}

// A red Slot-A counts only while it is a destination, because its hidden row may still carry the
// mark when it is the source.
bool DiskInfoViewController::isOverSize_SomeDisks() const {
    return (isOverSize_SlotA() && !slotAisSource_) || isOverSize_SlotB() || isOverSize_SlotC() ||
           isOverSize_SlotD();
}

bool DiskInfoViewController::has_RAIDDisk() const {
    return isRaidDisk_SlotA() || isRaidDisk_SlotB() || isRaidDisk_SlotC() || isRaidDisk_SlotD();
}

// Returns text meant to follow a sentence directly: each name has a space before it and a full
// stop ends the list. With Slot-B "Data" and Slot-D "Work" marked, the result is " Data Work.";
// with none marked it is just ".".
QString DiskInfoViewController::OverSizeVolume() const {
    QString names;
    for (DiskRow row : kDestinations) {
        if (row == DiskRow::SlotA && slotAisSource_)
            continue;
        if (overSize_[index(row)])
            names += QLatin1Char(' ') + controls(row).volume->text();
    }
    return names + QLatin1Char('.');
}

// Reads the hidden name field, not the popup, so a new popup selection has no effect here until
// the field is filled.
QString DiskInfoViewController::Source() const {
    return controls(DiskRow::Source).volume->text();
}
QString DiskInfoViewController::SlotA() const {
    return controls(DiskRow::SlotA).volume->text();
}
QString DiskInfoViewController::SlotB() const {
    return controls(DiskRow::SlotB).volume->text();
}
QString DiskInfoViewController::SlotC() const {
    return controls(DiskRow::SlotC).volume->text();
}
QString DiskInfoViewController::SlotD() const {
    return controls(DiskRow::SlotD).volume->text();
}
// Changing the Source or Slot-A name does not recompute slotAisSource_. A caller that needs the
// layout to follow must call setSlotAisSource, showSlotAForSource and changeLocation in that
// order.
void DiskInfoViewController::setSource(const QString& title) {
    FieldStart::setText(*controls(DiskRow::Source).volume, title);
}
void DiskInfoViewController::setSlotA(const QString& title) {
    FieldStart::setText(*controls(DiskRow::SlotA).volume, title);
}
void DiskInfoViewController::setSlotB(const QString& title) {
    FieldStart::setText(*controls(DiskRow::SlotB).volume, title);
}
void DiskInfoViewController::setSlotC(const QString& title) {
    FieldStart::setText(*controls(DiskRow::SlotC).volume, title);
}
void DiskInfoViewController::setSlotD(const QString& title) {
    FieldStart::setText(*controls(DiskRow::SlotD).volume, title);
}

void DiskInfoViewController::selectSourceDiksPopup() {
    // Posted first, so that names a handler fills in during the call are already there when
    // setSlotAisSource compares them.
    center_.postNotificationName("SelectSourceDiskFormDiskInfoView");
    setSlotAisSource();
    showSlotAForSource();
    changeLocation();
}

// Only reports the click; the row keeps its text until a setter or a reset changes it.
void DiskInfoViewController::ejectSoureDisk() {
    center_.postNotificationName("EjectSourceDiskFormDiskInfoView");
}

void DiskInfoViewController::ejectTargetDisks() {
    // The compiler cannot check this name against the listeners, so it must be changed in both
    // places together.
    center_.postNotificationName("EjectTargetDisksFormTDiskInfoView");
}
