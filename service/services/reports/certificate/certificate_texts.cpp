// The integrity certificate's own text table, in the order en, nl, it, fr, de, es, pt.
#include "services/reports/certificate/certificate_texts.h"

#include "services/reports/i18n/translations.h"

namespace kestrova::reports::certificate {
namespace {

constexpr i18n::TranslationEntry kTexts[] = {
    {"title",
     {"Statement Integrity Certificate", "Integriteitscertificaat Afschrift",
      "Certificato di integrità dell'estratto conto", "Certificat d'intégrité du relevé",
      "Integritätszertifikat des Kontoauszugs", "Certificado de integridad del extracto",
      "Certificado de integridade do extrato"}},
    {"file", {"File", "Bestand", "File", "Fichier", "Datei", "Archivo", "Ficheiro"}},
    {"sha256",
     {"SHA-256 fingerprint", "SHA-256-vingerafdruk", "Impronta SHA-256", "Empreinte SHA-256",
      "SHA-256-Fingerabdruck", "Huella SHA-256", "Impressão digital SHA-256"}},
    {"bank", {"Bank", "Bank", "Banca", "Banque", "Bank", "Banco", "Banco"}},
    {"account", {"Account", "Rekening", "Conto", "Compte", "Konto", "Cuenta", "Conta"}},
    {"holder",
     {"Account holder", "Rekeninghouder", "Intestatario", "Titulaire du compte", "Kontoinhaber",
      "Titular de la cuenta", "Titular da conta"}},
    {"period", {"Period", "Periode", "Periodo", "Période", "Zeitraum", "Periodo", "Período"}},
    {"txns",
     {"Transactions", "Transacties", "Operazioni", "Opérations", "Buchungen", "Movimientos",
      "Movimentos"}},
    {"check",
     {"Integrity check", "Integriteitscontrole", "Controllo di integrità", "Contrôle d'intégrité",
      "Integritätsprüfung", "Control de integridad", "Verificação de integridade"}},
    {"result", {"Result", "Resultaat", "Esito", "Résultat", "Ergebnis", "Resultado", "Resultado"}},
    {"detail",
     {"Detail", "Toelichting", "Dettaglio", "Détail", "Einzelheiten", "Detalle", "Detalhe"}},
    {"chk_ledger",
     {"Ledger reconciliation", "Saldoaansluiting", "Riconciliazione dei saldi",
      "Rapprochement des soldes", "Saldenabstimmung", "Conciliación de saldos",
      "Reconciliação de saldos"}},
    {"chk_capture",
     {"Capture verification (printed totals)", "Controle van de inlezing (afgedrukte totalen)",
      "Verifica dell'acquisizione (totali stampati)", "Vérification de la saisie (totaux imprimés)",
      "Prüfung der Erfassung (gedruckte Summen)", "Verificación de la captura (totales impresos)",
      "Verificação da captura (totais impressos)"}},
    {"chk_signature",
     {"Digital signature (PAdES)", "Digitale handtekening (PAdES)", "Firma digitale (PAdES)",
      "Signature électronique (PAdES)", "Digitale Signatur (PAdES)", "Firma digital (PAdES)",
      "Assinatura digital (PAdES)"}},
    {"chk_tamper",
     {"Tampering indicators", "Aanwijzingen voor manipulatie", "Indicatori di manomissione",
      "Indicateurs de falsification", "Manipulationsindikatoren", "Indicadores de manipulación",
      "Indicadores de adulteração"}},
    {"chk_benford",
     {"Benford first-digit test", "Benford-toets eerste cijfer",
      "Test di Benford sulla prima cifra", "Test de Benford du premier chiffre",
      "Benford-Test der ersten Ziffer", "Prueba de Benford del primer dígito",
      "Teste de Benford do primeiro dígito"}},
    {"chk_round",
     {"Round-amount rate", "Aandeel ronde bedragen", "Quota di importi tondi",
      "Proportion de montants ronds", "Anteil runder Beträge", "Proporción de importes redondos",
      "Proporção de montantes redondos"}},
    {"st_pass", {"PASS", "IN ORDE", "SUPERATO", "CONFORME", "BESTANDEN", "CORRECTO", "APROVADO"}},
    {"st_review",
     {"REVIEW", "CONTROLEREN", "DA VERIFICARE", "À EXAMINER", "PRÜFEN", "REVISAR", "REVER"}},
    {"st_info", {"INFO", "INFO", "INFO", "INFO", "INFO", "INFO", "INFO"}},
    {"st_na", {"N/A", "N.V.T.", "N/D", "N/A", "N/A", "N/D", "N/D"}},
    {"v_verified",
     {"VERIFIED — cryptographically proven genuine", "GEVERIFIEERD — cryptografisch bewezen echt",
      "VERIFICATO — autenticità dimostrata crittograficamente",
      "VÉRIFIÉ — authenticité prouvée cryptographiquement",
      "VERIFIZIERT — Echtheit kryptografisch nachgewiesen",
      "VERIFICADO — autenticidad demostrada criptográficamente",
      "VERIFICADO — autenticidade comprovada criptograficamente"}},
    {"v_clean",
     {"CLEAN — no integrity issues detected", "SCHOON — geen integriteitsproblemen gevonden",
      "REGOLARE — nessun problema di integrità rilevato",
      "SAIN — aucun problème d'intégrité détecté",
      "EINWANDFREI — keine Integritätsprobleme festgestellt",
      "LIMPIO — no se han detectado problemas de integridad",
      "LIMPO — não foram detetados problemas de integridade"}},
    {"v_review",
     {"FINDINGS REQUIRE REVIEW", "BEVINDINGEN VEREISEN CONTROLE", "RISULTANZE DA VERIFICARE",
      "CONSTATS À EXAMINER", "BEFUNDE ERFORDERN PRÜFUNG", "HALLAZGOS REQUIEREN REVISIÓN",
      "CONCLUSÕES REQUEREM REVISÃO"}},
    {"generated",
     {"Generated", "Aangemaakt", "Generato", "Généré le", "Erstellt am", "Generado", "Gerado"}},
    {"disclaimer",
     {"This certificate summarises automated integrity checks performed locally by Kestrova on the "
      "file identified above. A REVIEW status is a statistical or structural indicator, not proof "
      "of fraud; a PASS status does not exclude manipulation outside the scope of these checks.",
      "Dit certificaat vat de geautomatiseerde integriteitscontroles samen die Kestrova lokaal "
      "heeft uitgevoerd op het hierboven vermelde bestand. De status CONTROLEREN is een "
      "statistische of structurele aanwijzing en geen bewijs van fraude; de status IN ORDE sluit "
      "manipulatie buiten de reikwijdte van deze controles niet uit.",
      "Il presente certificato riassume i controlli di integrità automatici eseguiti localmente da "
      "Kestrova sul file sopra indicato. Lo stato DA VERIFICARE è un indicatore statistico o "
      "strutturale e non una prova di frode; lo stato SUPERATO non esclude manipolazioni estranee "
      "all'ambito di questi controlli.",
      "Le présent certificat résume les contrôles d'intégrité automatisés effectués localement par "
      "Kestrova sur le fichier identifié ci-dessus. Le statut À EXAMINER est un indicateur "
      "statistique ou structurel, et non une preuve de fraude ; le statut CONFORME n'exclut pas "
      "une manipulation échappant au champ de ces contrôles.",
      "Dieses Zertifikat fasst die automatisierten Integritätsprüfungen zusammen, die Kestrova "
      "lokal an der oben bezeichneten Datei durchgeführt hat. Der Status PRÜFEN ist ein "
      "statistischer oder struktureller Hinweis und kein Beweis für Betrug; der Status BESTANDEN "
      "schließt Manipulationen außerhalb des Umfangs dieser Prüfungen nicht aus.",
      "Este certificado resume los controles de integridad automatizados que Kestrova ha realizado "
      "localmente sobre el archivo identificado más arriba. El estado REVISAR es un indicio "
      "estadístico o estructural, no una prueba de fraude; el estado CORRECTO no excluye "
      "manipulaciones ajenas al alcance de estos controles.",
      "Este certificado resume as verificações de integridade automáticas realizadas localmente "
      "pela Kestrova sobre o ficheiro acima identificado. O estado REVER é um indicador "
      "estatístico ou estrutural e não uma prova de fraude; o estado APROVADO não exclui "
      "manipulações fora do âmbito destas verificações."}},
};

}  // namespace

std::span<const i18n::TranslationEntry> certificate_texts() {
    return kTexts;
}

std::string certificate_text(std::string_view key, std::string_view lang) {
    size_t index = 0;
    for (size_t i = 0; i < i18n::kLanguages.size(); ++i)
        if (i18n::kLanguages[i] == lang) index = i;
    for (const auto& e : kTexts) {
        if (e.key != key) continue;
        if (!e.texts[index].empty()) return std::string(e.texts[index]);
        return std::string(e.texts[0]);
    }
    return std::string(key);
}

}  // namespace kestrova::reports::certificate
