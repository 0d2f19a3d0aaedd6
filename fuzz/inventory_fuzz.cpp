// The inventory reader on arbitrary bytes. It never fails but for its caps and a broken CSV
// heading, and what it reads holds together: each CSV device has one value for each other
// column, the issues come in the order of their lines, and every device of a host list or CSV
// has an address and a port from 1 to 65535, so that its device list is written and reads back
// as the same devices without an issue.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "inventory.h"

namespace {

bool SameDevices(const Corvane::VCADeviceList& a, const Corvane::VCADeviceList& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (auto itA = a.begin(), itB = b.begin(); itA != a.end(); ++itA, ++itB) {
        if (!(itA->strIP == itB->strIP && itA->strPort == itB->strPort &&
              itA->strMac == itB->strMac && itA->strUSN == itB->strUSN &&
              itA->nSecure == itB->nSecure)) {
            return false;
        }
    }
    return true;
}

/// Checks what a host list or CSV gave: the devices' fields, their list and its reading.
void CheckDevices(const Corvane::Inventory& inventory) {
    for (const Corvane::VCADevice& device : inventory.devices) {
        std::wstring strPort = device.strPort;
        if (std::wstring(device.strIP).empty() || strPort.empty() || strPort.size() > 5 ||
            std::stoul(strPort) < 1 || std::stoul(strPort) > 65535) {
            std::abort();
        }
    }
    std::string strList;
    std::string strError;
    Corvane::Inventory again;
    if (!Corvane::FormatVCAList(inventory.devices, strList, strError) ||
        !Corvane::ReadInventory(strList, {}, again, strError) ||
        (!inventory.devices.empty() && again.format != Corvane::InventoryFormat::List) ||
        !again.issues.empty() || !SameDevices(again.devices, inventory.devices)) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize) {
    std::string_view strBytes(reinterpret_cast<const char*>(pData), nSize);
    Corvane::Inventory inventory;
    std::string strError;
    if (!Corvane::ReadInventory(strBytes, {}, inventory, strError)) {
        if (strError.empty()) {
            std::abort();
        }
        return 0;
    }
    if (inventory.format != Corvane::DetectInventoryFormat(strBytes) ||
        inventory.devices.size() > Corvane::kMaxInventoryDevices) {
        std::abort();
    }
    for (size_t i = 1; i < inventory.issues.size(); ++i) {
        if (inventory.issues[i].nLine < inventory.issues[i - 1].nLine ||
            inventory.issues[i].nLine == 0) {
            std::abort();
        }
    }
    if (inventory.format == Corvane::InventoryFormat::List) {
        return 0;
    }
    if (inventory.format == Corvane::InventoryFormat::Csv) {
        if (inventory.extra.values.size() != inventory.devices.size()) {
            std::abort();
        }
        for (const auto& values : inventory.extra.values) {
            if (values.size() != inventory.extra.names.size()) {
                std::abort();
            }
        }
    }
    CheckDevices(inventory);
    return 0;
}
