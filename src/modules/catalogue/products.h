// The catalogue's product record, shared by the product reads, the product writes (which answer
// with the product as it reads back) and the image commands.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "frame/frame.h"

namespace vz::cmd {

inline constexpr std::string_view kProductNotFound = "المنتج غير موجود";

// One product with its current stock. Every key is written, nulls included.
struct Product {
  std::string id;
  std::string tenant_id;
  std::optional<std::string> barcode;
  std::string trade_name;
  std::optional<std::string> trade_name_ar;
  std::optional<std::string> generic_name;
  std::optional<std::string> generic_name_ar;
  std::optional<std::string> category;
  std::string unit;
  std::optional<std::string> unit_id;
  bool enable_sub_units = false;
  std::optional<std::string> sub_unit_id;
  std::optional<std::int64_t> sub_unit_ratio;
  std::int64_t sale_price = 0;
  std::int64_t min_sale_price = 0;
  std::int64_t last_purchase_price = 0;
  std::int64_t min_stock_level = 0;
  bool is_active = true;
  std::optional<std::string> notes;
  std::optional<std::string> manufacturer;
  std::optional<std::string> active_ingredient;
  std::optional<std::string> dosage_form;
  std::optional<std::string> storage_conditions;
  bool is_prescription = false;
  std::int64_t total_stock = 0;  // live batches in status 'active', every location and branch
  std::string created_at;
  std::string updated_at;
};

VZ_RECORD(Product, id, tenant_id, barcode, trade_name, trade_name_ar, generic_name, generic_name_ar, category, unit,
          unit_id, enable_sub_units, sub_unit_id, sub_unit_ratio, sale_price, min_sale_price, last_purchase_price,
          min_stock_level, is_active, notes, manufacturer, active_ingredient, dosage_form, storage_conditions,
          is_prescription, total_stock, created_at, updated_at)

// A live product of the tenant, read with the same statement as the list. Takes the Database lock
// itself, so callers release theirs first. Any failure but a poisoned lock is kProductNotFound.
Result<Product> get_product(const Database& db, std::string_view tenant_id, std::string_view product_id);

// The picture commands, declared from register_product_commands.
void register_product_image_commands(Registry& r);

}  // namespace vz::cmd
