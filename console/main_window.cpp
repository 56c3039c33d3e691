/*
 * Builds and drives the transducer configuration window. The constructor lays out fixed-position
 * controls: an identity strip and three groups. Control notifications arrive in ChildCommand,
 * which routes the known ids to actions on the Transducer. Connect opens the chosen port with the
 * saved line settings and checks the unit's identity, and then ReadAll fills the remaining fields;
 * the list and correction handlers each write one setting back. A one-second timer, started and
 * stopped with the poll check box, refreshes the measurements through WM_TIMER. The window creates
 * the transducer and disposes it after its child controls.
 */
#include "console/main_window.h"

#include "console/address_combo_box.h"
#include "console/baud_rate_combo_box.h"
#include "console/line_settings_dialog.h"
#include "console/number_edit.h"
#include "console/number_text.h"
#include "console/parity_combo_box.h"
#include "console/port_combo_box.h"
#include "console/port_name_collection.h"
#include "console/texts.h"
#include "console/value_field.h"
#include "device/transducer.h"
#include "framework/application.h"
#include "framework/check_box.h"
#include "framework/group_box.h"
#include "framework/push_button.h"
#include "framework/static_text.h"

#include <cstring>
#include <string>

namespace {

// Window attributes: a title bar with the system menu and a minimize box,
// neither a sizing border nor a maximize box, so the layout stays as drawn.
constexpr DWORD MainStyle = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
// Size given to the window in pixels; the layout boxes below fit inside it, with the right-most
// correction buttons ending at x 550 and the group boxes at y 245.
constexpr std::int32_t MainWidth = 575;
constexpr std::int32_t MainHeight = 283;
// Resource id of the icon that FillClass loads from this module for the window class.
constexpr int IconResourceId = 1;
// Text background for static controls, the same gray as the stock light gray brush that
// OnCtlColorStatic returns with it, so labels blend into the window background.
constexpr COLORREF StaticBackground = RGB(192, 192, 192);

// Control ids, as the controls report them in WM_COMMAND.
constexpr int NoId = 0;
// Each id routes a notification in ChildCommand; labels, group boxes and the correction edits are
// created with NoId because the window acts on nothing they send.
constexpr int PortListId = 101;
constexpr int LineSettingsButtonId = 102;
constexpr int AddressListId = 104;
constexpr int BaudRateListId = 105;
constexpr int ParityListId = 106;
constexpr int RestartButtonId = 107;
constexpr int PollCheckBoxId = 108;
constexpr int TemperatureWriteId = 109;
constexpr int HumidityWriteId = 110;

constexpr int NoTextLimit = 0;
constexpr bool Editable = false; // drop-down lists

// Polling.
constexpr UINT_PTR PollTimerId = 1;
// Interval between WM_TIMER ticks while polling; each tick reads the measurements once.
constexpr UINT PollPeriodMs = 1000;

// Connecting.
constexpr char CompatibleIdentity[] = "ZOR";
// An error icon for a unit that cannot be used or a line that was not taken, a warning for a write
// the unit refused.
constexpr UINT IncompatibleBoxStyle = MB_OK | MB_ICONERROR;
constexpr UINT RejectedWriteBoxStyle = MB_OK | MB_ICONWARNING;

// Display scaling: raw register value divided, shown with so many decimals.
constexpr int HundredthsDivisor = 100;
constexpr int TenthsDivisor = 10;
constexpr int HundredthsDecimals = 2;
constexpr int TenthsDecimals = 1;

// Rectangles in the client area; the group contents sit at fixed offsets
// from their group's corner.
struct Box {
    std::int32_t x, y, w, h;
};
struct Origin {
    std::int32_t x, y;
    // Offsets a box from the group corner and keeps its width and height: BusGroup.At(85, 25, 75,
    // 200) gives {95, 115, 75, 200}.
    constexpr Box At(std::int32_t dx, std::int32_t dy, std::int32_t w, std::int32_t h) const {
        return {x + dx, y + dy, w, h};
    }
};

constexpr Box PortLabelBox{388, 14, 40, 18};
// For a combo box the height includes the dropped-down list, so 160 is the size of the open list,
// not of the closed field.
constexpr Box PortListBox{438, 10, 80, 160};
constexpr Box LineSettingsButtonBox{528, 10, 32, 24};
constexpr std::int32_t IdentityLabelX = 10;
constexpr std::int32_t IdentityValueX = 110;
constexpr std::int32_t IdentityLabelWidth = 90;
constexpr std::int32_t IdentityValueWidth = 100;
// Identity rows step by 25 px with 20 px tall fields, leaving a 5 px gap; labels span x 10 to 100
// and values start at 110.
constexpr std::int32_t RowHeight = 20;
constexpr std::int32_t IdentityRowY = 10;
constexpr std::int32_t FirmwareRowY = 35;
constexpr std::int32_t SerialNumberRowY = 60;

// All three groups share y 90 and GroupHeight, so their bottoms line up at 245.
constexpr Origin BusGroup{10, 90};
constexpr Origin MeasurementGroup{190, 90};
constexpr Origin CorrectionGroup{420, 90};
constexpr std::int32_t GroupHeight = 155;
constexpr std::int32_t BusGroupWidth = 170;
constexpr std::int32_t MeasurementGroupWidth = 220;
constexpr std::int32_t CorrectionGroupWidth = 140;

// "Komunikace:": three label/list rows and the restart button.
constexpr std::int32_t BusLabelDx = 10;
constexpr std::int32_t BusListDx = 85;
constexpr std::int32_t BusLabelWidth = 65;
constexpr std::int32_t BusListWidth = 75;
// Includes the drop-down part, as with PortListBox.
constexpr std::int32_t BusListDropHeight = 200;
constexpr std::int32_t BusListToLabelDy = 2; // labels sit 2 px below their list
// Rows step by 30; with the 2 px label shift, the address label lands at {20, 117} and its list at
// {95, 115}.
constexpr std::int32_t AddressRowDy = 25;
constexpr std::int32_t BaudRateRowDy = 55;
constexpr std::int32_t ParityRowDy = 85;
// The button spans the group width less 10 px on each side: x 20 to 170 at y 212.
constexpr Box RestartButtonOffset{10, 122, 150, 22};

// "Hodnoty včetně korekce:": the row at +75 stays empty.
constexpr std::int32_t MeasurementLabelDx = 10;
constexpr std::int32_t MeasurementValueDx = 150;
constexpr std::int32_t MeasurementLabelWidth = 130;
constexpr std::int32_t MeasurementValueWidth = 60;
constexpr std::int32_t TemperatureRowDy = 25;
constexpr std::int32_t HumidityRowDy = 50;
// Formaldehyde skips a row and sits 100 px below the corner, at y 190.
constexpr std::int32_t FormaldehydeRowDy = 100;
// Lands at {200, 215}, below the last value row.
constexpr Box PollCheckBoxOffset{10, 125, 60, 20};

// "Korekce:": edit and write button on the temperature and humidity rows.
constexpr std::int32_t CorrectionEditDx = 10;
// The edit sits at x 430 and the button runs from x 500 to 550, inside the 140 px group that ends
// at 560.
constexpr std::int32_t CorrectionButtonDx = 80;
constexpr std::int32_t CorrectionEditWidth = 60;
constexpr std::int32_t CorrectionButtonWidth = 50;

// Addresses start at 1 while list indices start at 0: address 5 shows as index 4, and index 4 is
// written back as address 5.
constexpr std::uint8_t LowestAddress = 1;

} // namespace

// Every control is built here as a child of this window, the identity strip first; the transducer
// is created, but no port is opened until one is chosen.
MainWindow::MainWindow(const char* title) : Window(nullptr, title) {
    style = MainStyle;
    exStyle = 0;
    width = MainWidth;
    height = MainHeight;
    BuildIdentityRows();
    BuildBusGroup();
    BuildMeasurementGroup();
    BuildCorrectionGroup();
    // Changed only through the line settings dialog; Connect configures each opened port from
    // these settings.
    lineSettings = DefaultLineSettings;
    transducer = new Transducer();
    SetFlag(FlagKeyboard);
}

// The window and its controls go first, then the transducer, so that the
// serial device is closed only when nothing can use it any more.
MainWindow::~MainWindow() {
    // The timer is killed first, while the handle it was set on still exists.
    StopPolling();
    DestroyHandle();
    // Releases the controls that the Build methods created with new.
    ForEachChild([](WindowObject* child) { child->Dispose(); });
    transducer->Dispose();
}

void MainWindow::BeforeDispose() {
    // Stops the timer before the base class tears the window down; StopPolling zeroes pollTimer,
    // so the destructor's second call does nothing.
    StopPolling();
    Window::BeforeDispose();
}

void MainWindow::BuildIdentityRows() {
    // Labels are not kept in fields: they are reached only through the child list when they are
    // disposed.
    new StaticText(this, texts::PortLabel, PortLabelBox.x, PortLabelBox.y, PortLabelBox.w,
                   PortLabelBox.h, NoId, NoTextLimit);
    portList = new PortComboBox(this, PortListBox.x, PortListBox.y, PortListBox.w, PortListBox.h,
                                PortListId);
    new PushButton(this, texts::LineSettingsButton, LineSettingsButtonBox.x,
                   LineSettingsButtonBox.y, LineSettingsButtonBox.w, LineSettingsButtonBox.h,
                   LineSettingsButtonId);
    // Adds a label and an empty value field at the same y and returns the field, which Connect and
    // ReadAll fill later.
    auto row = [this](const char* label, std::int32_t y) {
        new StaticText(this, label, IdentityLabelX, y, IdentityLabelWidth, RowHeight, NoId,
                       NoTextLimit);
        return new ValueField(this, "", IdentityValueX, y, IdentityValueWidth, RowHeight);
    };
    identityField = row(texts::IdentityLabel, IdentityRowY);
    firmwareField = row(texts::FirmwareLabel, FirmwareRowY);
    serialNumberField = row(texts::SerialNumberLabel, SerialNumberRowY);
}

void MainWindow::BuildBusGroup() {
    const Origin& g = BusGroup;
    // The group box is only a frame; the controls inside it are children of the window itself,
    // placed from the group's Origin.
    new GroupBox(this, texts::BusGroup, g.x, g.y, BusGroupWidth, GroupHeight, NoId);
    auto label = [this, &g](const char* text, std::int32_t rowDy) {
        Box box = g.At(BusLabelDx, rowDy + BusListToLabelDy, BusLabelWidth, RowHeight);
        new StaticText(this, text, box.x, box.y, box.w, box.h, NoId, NoTextLimit);
    };
    auto list = [&g](std::int32_t rowDy) {
        return g.At(BusListDx, rowDy, BusListWidth, BusListDropHeight);
    };
    label(texts::AddressLabel, AddressRowDy);
    // The list uses the same row offset, without the label's 2 px shift.
    Box box = list(AddressRowDy);
    addressList =
        new AddressComboBox(this, box.x, box.y, box.w, box.h, AddressListId, NoTextLimit, Editable);
    label(texts::BaudRateLabel, BaudRateRowDy);
    box = list(BaudRateRowDy);
    baudRateList = new BaudRateComboBox(this, box.x, box.y, box.w, box.h, BaudRateListId,
                                        NoTextLimit, Editable);
    label(texts::ParityLabel, ParityRowDy);
    box = list(ParityRowDy);
    parityList =
        new ParityComboBox(this, box.x, box.y, box.w, box.h, ParityListId, NoTextLimit, Editable);
    box = g.At(RestartButtonOffset.x, RestartButtonOffset.y, RestartButtonOffset.w,
               RestartButtonOffset.h);
    new PushButton(this, texts::RestartButton, box.x, box.y, box.w, box.h, RestartButtonId);
}

void MainWindow::BuildMeasurementGroup() {
    const Origin& g = MeasurementGroup;
    new GroupBox(this, texts::MeasurementGroup, g.x, g.y, MeasurementGroupWidth, GroupHeight, NoId);
    auto row = [this, &g](const char* text, std::int32_t rowDy) {
        Box label = g.At(MeasurementLabelDx, rowDy, MeasurementLabelWidth, RowHeight);
        new StaticText(this, text, label.x, label.y, label.w, label.h, NoId, NoTextLimit);
        Box value = g.At(MeasurementValueDx, rowDy, MeasurementValueWidth, RowHeight);
        return new ValueField(this, "", value.x, value.y, value.w, value.h);
    };
    temperatureField = row(texts::TemperatureLabel, TemperatureRowDy);
    humidityField = row(texts::HumidityLabel, HumidityRowDy);
    formaldehydeField = row(texts::FormaldehydeLabel, FormaldehydeRowDy);
    Box box = g.At(PollCheckBoxOffset.x, PollCheckBoxOffset.y, PollCheckBoxOffset.w,
                   PollCheckBoxOffset.h);
    pollCheckBox =
        new CheckBox(this, texts::PollCheckBox, box.x, box.y, box.w, box.h, PollCheckBoxId);
}

void MainWindow::BuildCorrectionGroup() {
    const Origin& g = CorrectionGroup;
    new GroupBox(this, texts::CorrectionGroup, g.x, g.y, CorrectionGroupWidth, GroupHeight, NoId);
    auto row = [this, &g](std::int32_t rowDy, int buttonId) {
        Box edit = g.At(CorrectionEditDx, rowDy, CorrectionEditWidth, RowHeight);
        // The edit sends nothing the window handles; SubmitCorrection reads it when the matching
        // write button is clicked.
        auto* field = new NumberEdit(this, "", edit.x, edit.y, edit.w, edit.h, NoId);
        Box button = g.At(CorrectionButtonDx, rowDy, CorrectionButtonWidth, RowHeight);
        new PushButton(this, texts::WriteButton, button.x, button.y, button.w, button.h, buttonId);
        return field;
    };
    temperatureCorrectionEdit = row(TemperatureRowDy, TemperatureWriteId);
    humidityCorrectionEdit = row(HumidityRowDy, HumidityWriteId);
}

void MainWindow::FillClass(WNDCLASSA& record) {
    Window::FillClass(record);
    // The client background gets the same gray as the statics, and a stock object needs no
    // deletion.
    record.hIcon = LoadIconA(ModuleInstance(), MAKEINTRESOURCEA(IconResourceId));
    record.hbrBackground = static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH));
}

void MainWindow::OnCtlColorStatic(Message& msg) {
    // WM_CTLCOLORSTATIC carries the static control's device context in wParam. The brush returned
    // in the result paints the control's background, and SetBkColor covers the area behind its
    // text.
    SetBkColor(reinterpret_cast<HDC>(msg.wParam), StaticBackground);
    msg.result = reinterpret_cast<LRESULT>(GetStockObject(LTGRAY_BRUSH));
}

void MainWindow::Dispatch(Message& msg) {
    switch (msg.number) {
    // The timer id is not checked: any WM_TIMER reaching this window counts as a poll tick.
    case WM_TIMER:
        ShowMeasurements();
        break;
    case WM_CTLCOLORSTATIC:
        OnCtlColorStatic(msg);
        break;
    default:
        Window::Dispatch(msg);
        break;
    }
}

// The lists act only on a new choice; their other notifications (dropping
// down, focus) are consumed. Buttons send only clicks.
void MainWindow::ChildCommand(Message& msg, int id) {
    // The notification code is the high word of wParam; it is tested only for the four lists, and
    // the button and check box cases act on any code.
    bool selectionChanged = HIWORD(msg.wParam) == CBN_SELCHANGE;
    switch (id) {
    case PortListId:
        if (selectionChanged) {
            Connect();
        }
        break;
    case LineSettingsButtonId:
        EditLineSettings();
        break;
    case AddressListId:
        if (selectionChanged) {
            WriteAddressSelection();
        }
        break;
    case BaudRateListId:
        if (selectionChanged) {
            WriteBaudRateSelection();
        }
        break;
    case ParityListId:
        if (selectionChanged) {
            WriteParitySelection();
        }
        break;
    case RestartButtonId:
        RestartUnit();
        break;
    case PollCheckBoxId:
        TogglePolling();
        break;
    case TemperatureWriteId:
        SubmitTemperatureCorrection();
        break;
    case HumidityWriteId:
        SubmitHumidityCorrection();
        break;
    default:
        // Ids not handled here, NoId included, go to the base class.
        Window::ChildCommand(msg, id);
        break;
    }
}

void MainWindow::Connect() {
    // The last byte is never handed to GetSelString and stays zero, so the name is terminated even
    // when all PortNameMostCharacters characters are filled.
    char name[PortNameMostCharacters + 1] = {};
    portList->GetSelString(name, PortNameMostCharacters);
    // If the port does not open, Connect goes straight to clearing the identity fields.
    if (transducer->Open(name)) {
        // The unit is asked whatever the port reads back of the line: the
        // answer tells whether the line works.
        const bool lineTaken =
            transducer->Configure(BaudRateTable[lineSettings.baudIndex], lineSettings.parityIndex,
                                  lineSettings.unitAddress);
        // Only an exact match of the identity string counts as compatible; any other outcome ends
        // with the port closed.
        const char* identity = transducer->ReadIdentity();
        if (identity != nullptr && std::strcmp(identity, CompatibleIdentity) == 0) {
            identityField->SetText(identity);
            // The port stays open after a match, for the later writes and for polling.
            ReadAll();
            return;
        }
        if (identity != nullptr) {
            // A differing identity is shown as the box caption, so the user sees what answered.
            MessageBoxA(handle, texts::IncompatibleUnit, identity, IncompatibleBoxStyle);
        } else if (!lineTaken) {
            // No answer on a line the adapter did not take says nothing of
            // the unit: the user is told why the fields stay empty.
            MessageBoxA(handle, texts::LineNotTaken, texts::ErrorCaption, IncompatibleBoxStyle);
        }
        // Also reached when no identity came back on a line that was taken; then the port closes
        // without a message.
        transducer->Close();
    }
    // Cleared on every path that does not connect; the measurement, bus and correction controls
    // keep their last contents.
    identityField->Clear();
    firmwareField->Clear();
    serialNumberField->Clear();
}

void MainWindow::ReadAll() {
    // Each read stands alone: a failed one leaves its field as it was, and the rest still run.
    std::uint16_t version = 0;
    if (transducer->ReadFirmwareVersion(version)) {
        firmwareField->SetFirmwareVersion(version);
    }
    // A serial number is never negative: the whole 32-bit range shows unsigned.
    std::uint32_t serialNumber = 0;
    if (transducer->ReadSerialNumber(serialNumber)) {
        serialNumberField->SetText(std::to_string(serialNumber).c_str());
    }
    ShowBusSettings();
    ShowMeasurements();
    ShowCorrections();
}

// A value with no entry (address 0, an index beyond the table) selects
// nothing, as the list itself refuses the index.
void MainWindow::ShowBusSettings() {
    // On a failed read the lists keep their current selection.
    BusSettings settings{};
    if (!transducer->ReadBusSettings(settings)) {
        return;
    }
    // Widened to int before subtracting, so address 0 becomes -1 rather than wrapping around.
    addressList->SetSelIndex(static_cast<int>(settings.unitAddress) - LowestAddress);
    baudRateList->SetSelIndex(settings.baudIndex);
    parityList->SetSelIndex(settings.parityIndex);
}

void MainWindow::ShowMeasurements() {
    Measurements values{};
    // Runs after connecting, when polling starts and on every tick; a failed read leaves the
    // previous values showing.
    if (!transducer->ReadMeasurements(values)) {
        return;
    }
    // Two decimals for temperature and humidity and one for formaldehyde, matching their divisors.
    temperatureField->SetFloat(HundredthsDecimals,
                               ScaledValue(values.temperature, HundredthsDivisor));
    humidityField->SetFloat(HundredthsDecimals, ScaledValue(values.humidity, HundredthsDivisor));
    formaldehydeField->SetFloat(TenthsDecimals, ScaledValue(values.formaldehyde, TenthsDivisor));
}

void MainWindow::ShowCorrections() {
    Corrections values{};
    if (!transducer->ReadCorrections(values)) {
        return;
    }
    // The correction edits are filled directly, so the user starts from the values the unit holds.
    temperatureCorrectionEdit->SetFloat(HundredthsDecimals,
                                        ScaledValue(values.temperature, HundredthsDivisor));
    humidityCorrectionEdit->SetFloat(HundredthsDecimals,
                                     ScaledValue(values.humidity, HundredthsDivisor));
}

void MainWindow::EditLineSettings() {
    auto* dialog = new LineSettingsDialog(this, &lineSettings);
    // Runs the dialog modally on lineSettings; only OK reconnects, using lineSettings as they then
    // stand.
    if (currentApplication->RunModal(dialog) == IDOK) {
        Connect();
    }
}

// The unit stores a new bus setting for its next restart; the tool keeps
// reaching it with the settings it connected with, so nothing is re-read.
void MainWindow::WriteAddressSelection() {
    // Maps the list index back to an address: index 0 writes address 1.
    transducer->WriteUnitAddress(
        static_cast<std::uint8_t>(addressList->GetSelIndex() + LowestAddress));
}

void MainWindow::WriteBaudRateSelection() {
    // The index is written as it stands, the same index that ShowBusSettings selects from the
    // unit.
    transducer->WriteBaudIndex(static_cast<std::uint8_t>(baudRateList->GetSelIndex()));
}

void MainWindow::WriteParitySelection() {
    transducer->WriteParityIndex(static_cast<std::uint8_t>(parityList->GetSelIndex()));
}

void MainWindow::RestartUnit() {
    // The window keeps its open port and settings across the restart; nothing is reopened here.
    transducer->Restart();
}

void MainWindow::TogglePolling() {
    // Any state other than unchecked, an indeterminate one included, starts polling.
    if (pollCheckBox->GetCheck() != BST_UNCHECKED) {
        // Keeps a second SetTimer from being issued while a timer already runs.
        if (pollTimer == 0) {
            // Takes the first reading at once instead of a full period later.
            ShowMeasurements();
            // SetTimer returns 0 when it fails, which leaves pollTimer at 0 so the next toggle
            // tries again.
            pollTimer =
                static_cast<std::uint32_t>(SetTimer(handle, PollTimerId, PollPeriodMs, nullptr));
        }
    } else {
        StopPolling();
    }
}

void MainWindow::StopPolling() {
    if (pollTimer != 0) {
        // Kills the timer by the fixed id it was set with on this handle.
        KillTimer(handle, PollTimerId);
        pollTimer = 0;
    }
}

// Typed text that is no number, not-a-number included, counts as 0.
float MainWindow::ReadCorrectionInput(NumberEdit* edit) {
    return LimitCorrection(edit->GetFloat());
}

void MainWindow::SubmitTemperatureCorrection() {
    // The write button passes its edit and the matching Transducer write, as a member pointer, to
    // SubmitCorrection.
    SubmitCorrection(temperatureCorrectionEdit, &Transducer::WriteTemperatureCorrection);
}

void MainWindow::SubmitHumidityCorrection() {
    SubmitCorrection(humidityCorrectionEdit, &Transducer::WriteHumidityCorrection);
}

// On success the edit shows the limited value that was written; on failure
// it keeps what the user typed.
void MainWindow::SubmitCorrection(NumberEdit* edit, bool (Transducer::*write)(std::int16_t)) {
    // x is the value after limiting, so the number written and the number shown back are the same.
    float x = ReadCorrectionInput(edit);
    // CorrectionRaw turns the shown value into the integer register form before the write.
    if ((transducer->*write)(CorrectionRaw(x))) {
        edit->SetFloat(HundredthsDecimals, x);
    } else {
        ReportRejectedWrite();
    }
}

void MainWindow::ReportRejectedWrite() {
    // Shows a message only when the transducer reports an exception code from the unit; a write
    // that failed on the line passes silently.
    if (transducer->LastException() != 0) {
        MessageBoxA(handle, texts::ValueOutOfRange, texts::ErrorCaption, RejectedWriteBoxStyle);
    }
}
