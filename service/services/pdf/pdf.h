// Everything the PDF layer offers.
#pragma once

#include "services/pdf/pdf_cache.h"
#include "services/pdf/pdf_document.h"
#include "services/pdf/pdf_image.h"
#include "services/pdf/pdf_limits.h"
#include "services/pdf/pdf_tables.h"
#include "services/pdf/pdf_text.h"
#include "services/pdf/pdf_types.h"
