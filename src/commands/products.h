// The catalogue's product record, shared by the product reads, the product writes (which answer
// with the product as it reads back) and the image commands.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "commands/frame.h"
#include "commands/guard.h"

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

VZ_RECORD(Product, field("id", &Product::id), field("tenant_id", &Product::tenant_id),
          field("barcode", &Product::barcode), field("trade_name", &Product::trade_name),
          field("trade_name_ar", &Product::trade_name_ar), field("generic_name", &Product::generic_name),
          field("generic_name_ar", &Product::generic_name_ar), field("category", &Product::category),
          field("unit", &Product::unit), field("unit_id", &Product::unit_id),
          field("enable_sub_units", &Product::enable_sub_units), field("sub_unit_id", &Product::sub_unit_id),
          field("sub_unit_ratio", &Product::sub_unit_ratio), field("sale_price", &Product::sale_price),
          field("min_sale_price", &Product::min_sale_price),
          field("last_purchase_price", &Product::last_purchase_price),
          field("min_stock_level", &Product::min_stock_level), field("is_active", &Product::is_active),
          field("notes", &Product::notes), field("manufacturer", &Product::manufacturer),
          field("active_ingredient", &Product::active_ingredient), field("dosage_form", &Product::dosage_form),
          field("storage_conditions", &Product::storage_conditions),
          field("is_prescription", &Product::is_prescription), field("total_stock", &Product::total_stock),
          field("created_at", &Product::created_at), field("updated_at", &Product::updated_at))

// A live product of the tenant, read with the same statement as the list. Takes the Database lock
// itself, so callers release theirs first. Any failure but a poisoned lock is kProductNotFound.
Result<Product> get_product(const Database& db, std::string_view tenant_id, std::string_view product_id);

// The session guard, then the permission guard for `feature`, for a catalogue change. The caller
// holds the Database lock; every statement after it uses the returned context's tenant.
Result<SessionContext> require_catalogue_change(db::Connection& conn, const AuthSessionState& auth,
                                                std::string_view tenant_id, std::string_view feature,
                                                std::string_view user_id = "");

// The picture commands, declared from register_product_commands.
void register_product_image_commands(Registry& r);

}  // namespace vz::cmd
