// The names that the application borrows from the layers below it.
#pragma once

#include "quillet/model/backend.h"
#include "weft/edit/text_edit.h"
#include "weft_kit/table/table_state.h"

namespace quillet {

using model::AgentToken;
using model::ApprovalRequest;
using model::AuditEntry;
using model::ColumnValues;
using model::ConnectionConfig;
using model::ConnectionId;
using model::Policy;
using model::QueryResult;
using model::Result;
using model::SchemaInfo;
using model::TableId;
using model::Value;
using quillet_core::store::EnvTag;
using quillet_core::store::SslMode;
using quillet_policy::model::Dialect;
using quillet_policy::schema::ColumnInfo;
using quillet_policy::schema::TableInfo;
using quillet_policy::schema::TableKind;
using weft::edit::TextEdit;
using weft_kit::table::TableState;

}  // namespace quillet
