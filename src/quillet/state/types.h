// The names that the application borrows from the layers below it.
#pragma once

#include "quillet/backend/backend.h"
#include "weft/edit/text_edit.h"
#include "weft_kit/table/table_state.h"

namespace quillet {

using backend::AgentToken;
using backend::ApprovalRequest;
using backend::AuditEntry;
using backend::ColumnValues;
using backend::ConnectionConfig;
using backend::ConnectionId;
using backend::Policy;
using backend::QueryResult;
using backend::Result;
using backend::SchemaInfo;
using backend::TableId;
using backend::Value;
using quillet_core::store::EnvTag;
using quillet_core::store::SslMode;
using quillet_policy::model::Dialect;
using quillet_policy::schema::ColumnInfo;
using quillet_policy::schema::TableInfo;
using quillet_policy::schema::TableKind;
using weft::edit::TextEdit;
using weft_kit::table::TableState;

}  // namespace quillet
